// The persistent message connection: connecting with its announcement, one retry of a
// send over a new connection, and the goodbye.
#include "net/message_socket.h"

#include <poll.h>

#include "core/exceptions.h"
#include "net/buffered_socket.h"
#include "net/message.h"

namespace Util {

namespace {

    const CuLong kConnectionBufferSize = 16384;

    void sendControl(const wchar_t* command, BufferedSocket& connection)
    {
        Message(command, 1, 0).Send(&connection);
    }

    // A server that closed the connection since the last exchange does not make the
    // next send fail: the kernel takes the bytes and the peer's reset comes after, so
    // the message would be lost. A connection whose peer has hung up counts as gone.
    bool peerHasHungUp(const BufferedSocket& connection)
    {
        pollfd watch { connection.socket.fd, POLLIN | POLLRDHUP, 0 };
        return poll(&watch, 1, 0) == 1 && (watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
    }

} // namespace

MessageSocket::MessageSocket()
    : port(0)
    , streamType(0)
{
}

MessageSocket::MessageSocket(const wchar_t* host, CuLong port, CuLong streamType)
    : host(host == nullptr ? L"" : host)
    , port(port)
    , streamType(streamType)
{
}

MessageSocket::MessageSocket(const MessageSocket& other)
    : host(other.host)
    , port(other.port)
    , streamType(other.streamType)
{
}

MessageSocket::~MessageSocket()
{
    try {
        disconnectSocket();
    } catch (...) {
        // The goodbye is a courtesy; the connection closes all the same.
    }
}

void MessageSocket::SendMessage(Message* message)
{
    if (connection != nullptr && peerHasHungUp(*connection))
        disconnectSocket();
    connectSocket();
    try {
        message->Send(connection.get());
    } catch (const BaseException&) {
        disconnectSocket();
        connectSocket();
        message->Send(connection.get());
    }
}

void MessageSocket::ReceiveMessage(Message* message)
{
    if (connection == nullptr)
        throw BaseException(L"Socket not connected");
    try {
        message->Receive(connection.get());
    } catch (const BaseException& e) {
        disconnectSocket();
        throw BaseException(L"%ls", e.what());
    }
}

void MessageSocket::connectSocket()
{
    if (connection != nullptr)
        return;
    try {
        connection = std::make_unique<BufferedSocket>(host.c_str(), port, streamType, kConnectionBufferSize);
        sendControl(L"OpenPersistentSocket", *connection);
    } catch (const BaseException& e) {
        disconnectSocket();
        throw BaseException(L"%ls", e.what());
    }
}

void MessageSocket::disconnectSocket()
{
    if (connection == nullptr)
        return;
    try {
        sendControl(L"ClosePersistentSocket", *connection);
    } catch (const BaseException&) {
        // Closed all the same.
    }
    connection.reset();
}

} // namespace Util
