// One connection of a client to the media generator: connect, then send requests and
// read replies through a buffered socket on that connection.
#pragma once

#include "net/buffered_socket.h"
#include "net/connector_socket.h"
#include "net/socket.h"

namespace Util {

class Message;

// Members are destroyed in reverse order: the buffered socket flushes first, and the
// connection closes with the last copy of the socket.
class ClientExchange {
public:
    static constexpr CuLong kBufferSize = 16384;

    // Throws SocketException when the connection cannot be made.
    ClientExchange(const wchar_t* host, CuLong port);
    ClientExchange(const ClientExchange&) = delete;
    ClientExchange& operator=(const ClientExchange&) = delete;

    // Writes the whole request and flushes it.
    void Send(const Message& request);
    // The connection, for the reply's reading constructor.
    StreamBuffer* Connection() { return &buffered; }

private:
    ConnectorSocket connector;
    Socket socket;
    BufferedSocket buffered;
};

} // namespace Util
