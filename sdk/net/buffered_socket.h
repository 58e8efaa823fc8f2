// The buffered text reader and writer bound to a socket that it holds: the form in
// which every connection of the library is read and written.
#pragma once

#include "io/stream_buffer.h"
#include "net/socket.h"
#include "platform/long32.h"

namespace Util {

class BufferedSocket final : public StreamBuffer {
public:
    // Holds its own copy of the socket, which may outlive it or go before it. The
    // buffer is never below 64 KiB, whatever size asks for.
    BufferedSocket(const Socket& connection, CuLong size);
    // Connects first; a failing connect leaves nothing behind.
    BufferedSocket(const wchar_t* host, CuLong port, CuLong type, CuLong size);
    // Sends what is still pending, then lets go of its copy of the socket. Never
    // throws: output that cannot be sent any more is dropped.
    ~BufferedSocket();

    // Read directly for the local address of the connection.
    Socket socket;
};

} // namespace Util
