// The buffered socket on 127.0.0.1: what it writes reaches the peer, what the peer sends
// is read by lines, and a failed flush in its destructor is not thrown.
#include "net/buffered_socket.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "net/connector_socket.h"
#include "net/socket.h"
#include "support/python_peer.h"
#include "support/streams.h"

using fixture::thrownText;

TEST(BufferedSocket, PendingLinesReachThePeerWhenItIsDestroyedEndingInLF)
{
    fixture::PythonPeer peer({ "record" });
    {
        Util::Socket socket = Util::ConnectorSocket().Connect(L"127.0.0.1", peer.port, Util::TypeUTF8);
        Util::BufferedSocket buffered(socket, 16384);
        buffered.WriteLine(L"first", nullptr);
        buffered.Write(L"caf\u00e9\n");
        buffered.WriteLine(L"last", nullptr);
        // The socket it was made from goes first; the buffered socket holds its own copy.
    }
    EXPECT_EQ(peer.Received(), "first\ncaf\xc3\xa9\nlast\n");
}

TEST(BufferedSocket, ConnectsByHostAndPortAndReads)
{
    fixture::PythonPeer peer({ "send", fixture::toHex("hello\r\nworld\n"), "3" });
    Util::BufferedSocket buffered(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
    EXPECT_EQ(buffered.socket.type, Util::TypeAscii);
    std::wstring line;
    EXPECT_EQ(buffered.ReadLine(line, nullptr), 1);
    EXPECT_EQ(line, L"hello");
    EXPECT_EQ(buffered.ReadLine(line, nullptr), 1);
    EXPECT_EQ(line, L"world");
    EXPECT_EQ(buffered.ReadLine(line, nullptr), 0);
    EXPECT_EQ(peer.Received(), "");
}

TEST(BufferedSocket, ADestructorWhoseFlushFailsDoesNotThrow)
{
    fixture::PythonPeer peer({ "reset" });
    auto buffered = std::make_unique<Util::BufferedSocket>(L"127.0.0.1", peer.port, Util::TypeUTF8, 16384);
    EXPECT_EQ(peer.Received(), "");
    std::wstring line;
    EXPECT_FALSE(thrownText([&] { buffered->ReadLine(line, nullptr); }).empty());
    buffered->WriteLine(L"never sent", nullptr);
    EXPECT_NE(thrownText([&] { buffered->Flush(); }), L"(nothing thrown)");
    buffered->WriteLine(L"pending at the end", nullptr);
    EXPECT_NO_THROW(buffered.reset());
}
