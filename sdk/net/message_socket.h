// One connection to a message server kept open across many requests and replies:
// opened on the first message sent, announced with "OpenPersistentSocket", reopened
// once when it has gone, and closed with "ClosePersistentSocket".
#pragma once

#include <memory>
#include <string>

#include "platform/long32.h"

namespace Util {

class BufferedSocket;
class Message;

// The connection is this object's alone: a copy starts without one.
class MessageSocket {
public:
    MessageSocket();
    // Nothing touches the network before the first SendMessage.
    MessageSocket(const wchar_t* host, CuLong port, CuLong streamType);
    // The same server, no connection.
    MessageSocket(const MessageSocket& other);
    MessageSocket& operator=(const MessageSocket&) = delete;
    // Says goodbye and closes when connected; never throws.
    ~MessageSocket();

    // Connects first when there is no connection (a failure there throws BaseException
    // with the failure's text). A connection that the server has closed, or a send
    // that fails, is replaced by a new one and the message sent once more; only that
    // second attempt's failure reaches the caller.
    void SendMessage(Message* message);
    // Reads one message into message, as Message::Receive. Without a connection:
    // BaseException "Socket not connected". A failure closes the connection and
    // throws BaseException with its text.
    void ReceiveMessage(Message* message);

private:
    void connectSocket();
    void disconnectSocket();

    std::wstring host;
    CuLong port;
    CuLong streamType;
    std::unique_ptr<BufferedSocket> connection;
};

} // namespace Util
