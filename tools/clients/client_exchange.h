// One connection of a client to the media generator: connect, then send a request and
// read its reply through a buffered socket on that connection.
#pragma once

#include <memory>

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

    // Sends the whole request, flushed, and reads its reply. With notReplied given, a
    // reply whose command is not "reply" throws BaseException with that text.
    std::unique_ptr<Message> Transact(const Message& request, const wchar_t* notReplied);

private:
    ConnectorSocket connector;
    Socket socket;
    BufferedSocket buffered;
};

} // namespace Util
