// The data connection of one FTP transfer in active mode: a listener on the control
// connection's local address, announced to the server with PORT, that takes the server's
// connection once the transfer command is accepted.
#pragma once

#include <optional>

#include "inet/ftp_client.h"
#include "net/buffered_socket.h"
#include "net/listener_socket.h"
#include "net/socket.h"
#include "platform/long32.h"

namespace Util {

class FtpDataConnection {
public:
    // Listens on a port the system picks; the listener closes with this object.
    explicit FtpDataConnection(BufferedSocket& control);

    // Sends PORT with the listener's address and port; the reply's code.
    CuLong Announce(FtpClient& client, BufferedSocket& control);
    // Waits for the server's connection; none when the control connection has a reply
    // or its end first (a reply read ahead with the 150 included), which the caller
    // reads. A connection already made is taken even then. A completion (226, 250) that
    // comes first says the server has made its connection, which may still be on its
    // way: it is awaited a few seconds more, and the reply is left for the caller to read
    // after the transfer. Only the control connection's peer may connect: anyone else
    // could hand us a file or take ours, so another peer is closed and the transfer fails.
    std::optional<Socket> Accept(BufferedSocket& control);

private:
    ListenerSocket listener;
    CuULong serverAddress;
};

} // namespace Util
