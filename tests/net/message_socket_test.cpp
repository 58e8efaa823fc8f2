// The persistent connection against a python3 peer on 127.0.0.1: the control messages
// the peer sees on each connection, the new connection after the peer has closed or a
// reply has failed, and the states without a connection.
#include "net/message_socket.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "net/buffered_socket.h"
#include "net/listener_socket.h"
#include "net/message.h"
#include "support/messages.h"
#include "support/python_peer.h"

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

// The stand-in server drops the first connection when only the start of the request
// has arrived: the client is still sending, far more than the socket buffers hold, and
// its send fails. The message goes again over a new connection and arrives whole.
TEST(MessageSocket, ASendThatFailsGoesAgainOverANewConnection)
{
    const std::string data = fixture::rawBytes(16 << 20);
    Util::ListenerSocket listener("127.0.0.1", 0, 5);
    // Accepted connections take the time-out over, so no wait of the server is endless.
    timeval limit { 10, 0 };
    setsockopt(listener.socket.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    std::vector<std::wstring> dropped; // what the first connection read
    std::vector<std::wstring> served; // the commands of the second
    bool arrivedWhole = false;
    std::wstring serverFailure;
    std::thread server([&] {
        serverFailure = fixture::thrown([&] {
            {
                Util::BufferedSocket first(listener.Accept(Util::TypeUTF8), 16384);
                dropped.push_back(Util::Message(&first).GetCommand());
                std::wstring header;
                first.ReadLine(header, nullptr);
                dropped.push_back(header);
            } // closed with unread bytes: the connection is reset under the client's send
            Util::BufferedSocket second(listener.Accept(Util::TypeUTF8), 16384);
            served.push_back(Util::Message(&second).GetCommand());
            Util::Message request(&second);
            served.push_back(request.GetCommand());
            CuLong length = 0;
            const unsigned char* bytes = request.GetParamAsBlock(L"data", length);
            arrivedWhole
                = bytes != nullptr && std::string(reinterpret_cast<const char*>(bytes), length) == data;
            Util::Message reply(L"reply", 1, 0);
            reply.AddParam(L"result", L"stored");
            reply.Send(&second);
            served.push_back(Util::Message(&second).GetCommand());
        }).text;
    });
    {
        Util::MessageSocket connection(L"127.0.0.1", listener.socket.GetLocalPort(), Util::TypeUTF8);
        Util::Message request(L"Store", 1, 0);
        request.AddBlockParam(L"data", data.data(), static_cast<CuLong>(data.size()));
        EXPECT_EQ(thrown([&] { connection.SendMessage(&request); }).kind, "nothing");
        Util::Message reply;
        EXPECT_EQ(thrown([&] { connection.ReceiveMessage(&reply); }).kind, "nothing");
        EXPECT_STREQ(reply.GetParam(L"result"), L"stored");
    }
    server.join();
    EXPECT_EQ(serverFailure, L"");
    EXPECT_EQ(dropped, (std::vector<std::wstring> { L"OpenPersistentSocket", L"QMSG2.0 Store 1.0" }));
    EXPECT_EQ(
        served, (std::vector<std::wstring> { L"OpenPersistentSocket", L"Store", L"ClosePersistentSocket" }));
    EXPECT_TRUE(arrivedWhole);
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
