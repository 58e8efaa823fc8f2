// Arbitrary bytes as the response to a GET, through a real socket pair: every input must
// end in true, false or one of the library's exceptions, success only with code 200, and
// a collected body never longer than what the peer sent.
#include <cstddef>
#include <cstdint>
#include <sys/socket.h>
#include <unistd.h>

#include "core/exceptions.h"
#include "inet/http_client.h"
#include "io/stream.h"
#include "net/buffered_socket.h"
#include "net/socket.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int ends[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        __builtin_trap();
    // The whole response waits in the socket before the request is written: the inputs
    // are far smaller than its buffer.
    if (size > 0 && send(ends[1], data, size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
        __builtin_trap();
    shutdown(ends[1], SHUT_WR);
    {
        Util::BufferedSocket connection(Util::Socket(ends[0], Util::TypeAscii), 16384);
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        try {
            bool ok = client.Transact(connection, false, L"host", 80, L"/path", 0);
            CuLong length = 0;
            client.GetResponseBody(&length);
            if ((ok && client.GetResponseCode() != 200) || length < 0 || static_cast<std::size_t>(length) > size)
                __builtin_trap();
        } catch (const Util::BaseException&) {
        }
    }
    close(ends[1]);
    return 0;
}
