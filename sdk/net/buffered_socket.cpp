// The buffered text reader and writer bound to a socket that it holds.
#include "net/buffered_socket.h"

#include "net/connector_socket.h"

namespace Util {

namespace {

    // A socket is read in pieces of at least this many bytes: a large reply in 16 KiB
    // reads costs four times the calls, each one a trip into the kernel.
    const CuLong kLeastPiece = 65536;

    // A negative size is left for the buffer to refuse.
    CuLong pieceSize(CuLong size) { return size >= 0 && size < kLeastPiece ? kLeastPiece : size; }

} // namespace

// The buffer keeps only the address of the socket, so it may be built over the member
// before the member itself is made.
BufferedSocket::BufferedSocket(const Socket& connection, CuLong size)
    : StreamBuffer(socket, pieceSize(size))
    , socket(connection)
{
}

BufferedSocket::BufferedSocket(const wchar_t* host, CuLong port, CuLong type, CuLong size)
    : StreamBuffer(socket, pieceSize(size))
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
