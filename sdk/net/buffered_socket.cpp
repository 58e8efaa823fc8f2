// The buffered text reader and writer bound to a socket that it holds.
#include "net/buffered_socket.h"

#include "net/connector_socket.h"

namespace Util {

// The buffer keeps only the address of the socket, so it may be built over the member
// before the member itself is made.
BufferedSocket::BufferedSocket(const Socket& connection, CuLong size)
    : StreamBuffer(socket, size)
    , socket(connection)
{
}

BufferedSocket::BufferedSocket(const wchar_t* host, CuLong port, CuLong type, CuLong size)
    : StreamBuffer(socket, size)
    , socket(ConnectorSocket().Connect(host, port, type))
{
}

BufferedSocket::~BufferedSocket()
{
    try {
        Flush();
    } catch (...) {
        // A destructor may run while another failure propagates: this one goes unsaid.
    }
}

} // namespace Util
