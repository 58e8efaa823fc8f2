// The persistent connection against a python3 peer on 127.0.0.1: the control messages
// the peer sees on each connection, the new connection after the peer has closed or a
// reply has failed, and the states without a connection.
#include "net/message_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "net/fixture_messages.h"
#include "net/fixture_peer.h"
#include "net/listener_socket.h"
#include "net/message.h"

namespace {

using fixture::thrown;

// One request named command: its reply's result, or the failure's kind and text.
std::wstring exchange(Util::MessageSocket& connection, const wchar_t* command)
{
    std::wstring result;
    fixture::Thrown failure = thrown([&] {
        Util::Message request(command, 1, 0);
        connection.SendMessage(&request);
        Util::Message reply;
        connection.ReceiveMessage(&reply);
        result = reply.GetParam(L"result") == nullptr ? L"(none)" : reply.GetParam(L"result");
    });
    return failure.kind == "nothing"
        ? result
        : std::wstring(failure.kind.begin(), failure.kind.end()) + L": " + failure.text;
}

} // namespace

TEST(MessageSocket, EachConnectionIsAnnouncedAndTheLastSaysGoodbye)
{
    fixture::PythonPeer peer({ "persistent", "ok,close,ok" });
    {
        Util::MessageSocket connection(L"127.0.0.1", peer.port, Util::TypeUTF8);
        EXPECT_EQ(exchange(connection, L"First"), L"First");
        EXPECT_EQ(exchange(connection, L"Second"), L"Second");
        // The peer has closed the connection: the next message goes over a new one.
        ASSERT_EQ(peer.ReadLine(), "closed");
        EXPECT_EQ(exchange(connection, L"Third"), L"Third");

        Util::MessageSocket copy(connection);
        Util::Message reply;
        fixture::Thrown failure = thrown([&] { copy.ReceiveMessage(&reply); });
        EXPECT_EQ(failure.kind, "BaseException");
        EXPECT_EQ(failure.text, L"Socket not connected");
    }
    EXPECT_EQ(peer.Received(),
        "OpenPersistentSocket,First,Second;OpenPersistentSocket,Third,ClosePersistentSocket");
}

TEST(MessageSocket, AFailedReplyClosesTheConnectionAndTheNextMessageOpensAnother)
{
    fixture::PythonPeer peer({ "persistent", "bad,ok" });
    {
        Util::MessageSocket connection(L"127.0.0.1", peer.port, Util::TypeUTF8);
        EXPECT_EQ(exchange(connection, L"First"), L"BaseException: Illegal Message");
        Util::Message reply;
        EXPECT_EQ(thrown([&] { connection.ReceiveMessage(&reply); }).text, L"Socket not connected");
        EXPECT_EQ(exchange(connection, L"Second"), L"Second");
    }
    EXPECT_EQ(peer.Received(),
        "OpenPersistentSocket,First,ClosePersistentSocket;OpenPersistentSocket,Second,ClosePersistentSocket");
}

TEST(MessageSocket, WithoutAConnectionNothingIsSentAndReceivingFails)
{
    Util::MessageSocket unused(L"127.0.0.1", 1, Util::TypeUTF8);
    Util::MessageSocket empty;
    Util::Message reply;
    for (Util::MessageSocket* connection : { &unused, &empty }) {
        fixture::Thrown failure = thrown([&] { connection->ReceiveMessage(&reply); });
        EXPECT_EQ(failure.kind, "BaseException");
        EXPECT_EQ(failure.text, L"Socket not connected");
    }
}

TEST(MessageSocket, AFailedConnectLeavesItNotConnectedWithTheConnectorsText)
{
    // A port that was free a moment ago.
    CuLong port;
    {
        Util::ListenerSocket listener("127.0.0.1", 0, 1);
        port = listener.socket.GetLocalPort();
    }
    Util::MessageSocket connection(L"127.0.0.1", port, Util::TypeUTF8);
    Util::Message request(L"First", 1, 0);
    fixture::Thrown failure = thrown([&] { connection.SendMessage(&request); });
    EXPECT_EQ(failure.kind, "BaseException");
    EXPECT_EQ(failure.text, L"Error:" + std::to_wstring(ECONNREFUSED) + L" Unable to connect socket");
    Util::Message reply;
    EXPECT_EQ(thrown([&] { connection.ReceiveMessage(&reply); }).text, L"Socket not connected");
}
