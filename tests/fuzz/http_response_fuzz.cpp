// Arbitrary bytes as the response to a GET, through a real socket pair: every input must
// end in true, false or one of the library's exceptions, success only with code 200, a
// collected body never longer than what the peer sent, and none after a 200 that failed.
#include <cstddef>
#include <cstdint>

#include "core/exceptions.h"
#include "inet/http_client.h"
#include "io/stream.h"
#include "net/buffered_socket.h"
#include "net/socket.h"
#include "peer_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PeerBytes peer(data, size);
    Util::BufferedSocket connection(Util::Socket(peer.ClientEnd(), Util::TypeAscii), 16384);
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    try {
        bool ok = client.Transact(connection, false, L"host", 80, L"/path", 0);
        CuLong length = 0;
        const unsigned char* body = client.GetResponseBody(&length);
        if ((ok && client.GetResponseCode() != 200) || length < 0 || static_cast<std::size_t>(length) > size)
            __builtin_trap();
        if (!ok && client.GetResponseCode() == 200 && body != nullptr)
            __builtin_trap();
    } catch (const Util::BaseException&) {
    }
    return 0;
}
