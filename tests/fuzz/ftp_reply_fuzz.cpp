// Arbitrary bytes as what an FTP server says on the control connection, through a real
// socket pair: replies are read until one fails, and every failure is one of the
// library's exceptions.
#include <cstddef>
#include <cstdint>

#include "core/exceptions.h"
#include "inet/ftp_client.h"
#include "io/stream.h"
#include "net/buffered_socket.h"
#include "net/socket.h"
#include "peer_bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    PeerBytes peer(data, size);
    Util::BufferedSocket control(Util::Socket(peer.ClientEnd(), Util::TypeAscii), 16384);
    Util::FtpClient client;
    // Each reply takes at least one line end, or fails at the end of the input.
    try {
        for (std::size_t replies = 0; replies <= size; ++replies) {
            CuLong code = client.ReadResponseCode(control);
            if (code < 1 || code > 999)
                __builtin_trap();
        }
        __builtin_trap();
    } catch (const Util::BaseException&) {
    }
    return 0;
}
