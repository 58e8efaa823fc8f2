// TCP sockets on 127.0.0.1: addresses, shared descriptors and their closing, failures
// with their error numbers, and descriptors never leaked.
#include "net/socket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <netdb.h>
#include <poll.h>
#include <pthread.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <vector>

#include "net/buffered_socket.h"
#include "net/connector_socket.h"
#include "net/listener_socket.h"
#include "support/forked_child.h"
#include "support/open_descriptors.h"
#include "support/python_peer.h"
#include "support/streams.h"
#include "support/thread_state.h"

namespace {

using fixture::openDescriptors;
using fixture::thrownText;

// A host name that the resolver refuses without asking a name server: its first
// label is longer than the 63 bytes a label may have.
const char* const kUnresolvable
    = "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx.invalid";

std::wstring withNumber(const wchar_t* before, int number, const wchar_t* after = L"")
{
    return before + std::to_wstring(number) + after;
}

// The resolver's own code for a name it finds no address for, asked directly.
int resolverCode(const char* host)
{
    h_errno = 0;
    EXPECT_EQ(gethostbyname(host), nullptr) << host;
    EXPECT_NE(h_errno, 0) << host;
    return h_errno;
}

// A listener on 127.0.0.1 with one connection to it and its accepted end.
struct Connection {
    Connection()
        : listener("127.0.0.1", 0, 5)
        , client(Util::ConnectorSocket().Connect("127.0.0.1", listener.socket.GetLocalPort(), Util::TypeUTF8))
        , server(listener.Accept(Util::TypeAscii))
    {
        // The library never sets a time-out; the test does, so that a fault fails
        // instead of waiting for ever.
        timeval limit { 10, 0 };
        setsockopt(server.fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }

    Util::ListenerSocket listener;
    Util::Socket client;
    Util::Socket server;
};

// What the other end reads before the connection ends, up to limit bytes.
std::string readToEnd(Util::Socket& socket, std::size_t limit = 1 << 20)
{
    std::string bytes;
    char piece[4096];
    while (bytes.size() < limit) {
        CuLong got = socket.BlockRead(piece, sizeof piece);
        if (got == 0)
            break;
        bytes.append(piece, got);
    }
    return bytes;
}

} // namespace

TEST(Socket, IsIPAddressFollowsTheDottedScan)
{
    struct Row {
        const char* text;
        bool expected;
    };
    const Row kRows[] = {
        { "10.0.0.1", true },
        { "255.255.255.255", true },
        { "1.2.3.4x", true },
        { "-1.2.3.4", true },
        { " 1. 2.3.4", true },
        { "256.1.1.1", false },
        { "1.2.3.256", false },
        { "1.2.3", false },
        { "1..2.3", false },
        { "localhost", false },
        { "", false },
        { "4294967297.1.1.1", false },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Util::Socket::IsIPAddress(row.text), row.expected);
        std::wstring wide(row.text, row.text + std::char_traits<char>::length(row.text));
        EXPECT_EQ(Util::Socket::IsIPAddress(wide.c_str()), row.expected);
    }
    // The scan reads the UTF-8 bytes the resolver would get: U+0131 is no '1' there.
    EXPECT_FALSE(Util::Socket::IsIPAddress(L"\u0131\u0130.0.0.1"));
    EXPECT_TRUE(Util::Socket::IsIPAddress(L"127.0.0.1\u0100junk"));
    EXPECT_FALSE(Util::Socket::IsIPAddress(L"1.2.3.4\uFFFF"));
}

TEST(Socket, DescriptorZeroOrMinusOneIsRefusedWithTheErrorNumber)
{
    for (int descriptor : { 0, -1 }) {
        errno = EBADF;
        EXPECT_EQ(thrownText([&] { Util::Socket socket(descriptor, Util::TypeUTF8); }),
            withNumber(L"Invalid socket: ", EBADF));
    }
}

TEST(Socket, CopiesShareTheConnectionAndTheLastOneClosesIt)
{
    Connection c;
    EXPECT_EQ(c.client.crlf, 0);
    EXPECT_EQ(c.client.randomAccess, 0);
    EXPECT_EQ(c.client.Seek(0, 0), -1);
    EXPECT_EQ(c.client.Tell(), -1);
    {
        Util::Socket copy(c.client);
        EXPECT_EQ(copy.fd, c.client.fd);
        EXPECT_EQ(copy.type, Util::TypeUTF8);
        c.client.Close(); // shared: nothing happens
        EXPECT_NE(c.client.fd, 0);
        EXPECT_EQ(copy.BlockWrite("ab", 2), 2);
    }
    EXPECT_EQ(c.client.BlockWrite("c", 1), 1);
    c.client.Close();
    EXPECT_EQ(c.client.fd, 0);
    EXPECT_EQ(readToEnd(c.server), "abc");
}

TEST(Socket, AssignmentKeepsItselfAndClosesTheConnectionItReplaces)
{
    Connection first;
    Connection second;
    {
        Util::Socket copy(first.client);
        Util::Socket& alias = first.client;
        first.client = alias;
        EXPECT_NE(first.client.fd, 0);
    }
    // Still the last copy: assigning over it ends the first connection.
    first.client = second.client;
    EXPECT_EQ(first.client.fd, second.client.fd);
    EXPECT_EQ(readToEnd(first.server), "");
    // Both names now share the second connection, which stays open while one remains.
    second.client.Close();
    EXPECT_EQ(first.client.BlockWrite("x", 1), 1);
    // Giving up its share leaves first.client the last copy, which Close then closes.
    second.client = Util::Socket(first.server);
    first.client.Close();
    EXPECT_EQ(first.client.fd, 0);
    EXPECT_EQ(readToEnd(second.server), "x");
    // A closed socket takes a new one.
    first.client = second.client;
    EXPECT_EQ(first.client.fd, first.server.fd);
}

TEST(Socket, ReadingAfterThePeerClosedGivesZero)
{
    Connection c;
    c.server.Close();
    char byte;
    EXPECT_EQ(c.client.BlockRead(&byte, 1), 0);
}

// The wait for a second connection that also watches a first one (the FTP client's for
// its data connection, watching the control connection). Each wait runs in a child,
// killed when it outlives the limit, as a wait that misses its event never ends.
TEST(Socket, WaitForConnectionEndsAtTheWatchedSocketsInputOrEnd)
{
    struct Row {
        const char* name;
        bool connect; // a connection waits at the listener
        const char* sent; // by the watched socket's peer
        bool closed; // the peer closes after it
        bool buffered; // input held in a buffer, as the caller says
        const char* outcome; // connection or not, then PeerHasClosed
    };
    const Row kRows[] = {
        { "a connection waits", true, "", false, false, "connection, open" },
        { "and input besides", true, "425 no\r\n", true, false, "connection, open" },
        { "and input in a buffer", true, "", false, true, "connection, open" },
        { "input", false, "425 no\r\n", false, false, "none, open" },
        { "input, then the end", false, "425 no\r\n", true, false, "none, open" },
        { "the end alone", false, "", true, false, "none, closed" },
        { "input in a buffer", false, "", false, true, "none, open" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Connection watched;
        Util::ListenerSocket listener("127.0.0.1", 0, 1);
        std::vector<Util::Socket> dialed;
        if (row.connect)
            dialed.push_back(Util::ConnectorSocket().Connect(
                "127.0.0.1", listener.socket.GetLocalPort(), Util::TypeAscii));
        if (*row.sent != 0)
            watched.server.BlockWrite(row.sent, static_cast<CuLong>(std::strlen(row.sent)));
        if (row.closed)
            watched.server.Close();
        fixture::ChildReport report = fixture::runInChild(
            [&] {
                bool connection = listener.WaitForConnection(watched.client, row.buffered);
                return std::string(connection ? "connection" : "none")
                    + (watched.client.PeerHasClosed() ? ", closed" : ", open");
            },
            std::chrono::seconds(5));
        EXPECT_TRUE(report.finished) << "still waiting";
        EXPECT_EQ(report.text, row.outcome);
    }
}

TEST(Socket, WritingToAResetConnectionFailsWithoutASignal)
{
    fixture::PythonPeer peer({ "reset" });
    Util::Socket socket = Util::ConnectorSocket().Connect("127.0.0.1", peer.port, Util::TypeUTF8);
    EXPECT_EQ(peer.Received(), "");
    char byte;
    std::wstring readFailure = thrownText([&] { socket.BlockRead(&byte, 1); });
    EXPECT_EQ(readFailure, withNumber(L"Error reading from socket: ", ECONNRESET));
    // The reset is known now; a write fails at once (EPIPE), and SIGPIPE does not end the run.
    std::wstring writeFailure = thrownText([&] { socket.BlockWrite("data", 4); });
    EXPECT_EQ(writeFailure, withNumber(L"Error writing to socket: ", EPIPE));
}

// SIGUSR1 handled without SA_RESTART, as a program may install it: a blocked recv or
// send returns early with EINTR, or a send with the bytes it took so far.
class InterruptingSignal {
public:
    InterruptingSignal()
    {
        struct sigaction action { };
        action.sa_handler = [](int) { caught.fetch_add(1); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;
        sigaction(SIGUSR1, &action, &previous);
        caught = 0;
    }
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;
    ~InterruptingSignal() { sigaction(SIGUSR1, &previous, nullptr); }

    static inline std::atomic<int> caught { 0 };

private:
    struct sigaction previous;
};

// Each row blocks in a socket call in a thread that is signalled five times while it
// sleeps there, then lets the call finish: the call sees no failure.
TEST(Socket, ASignalDuringABlockedReadOrWriteIsNoFailure)
{
    const std::string big = fixture::rawBytes(16 << 20); // far beyond the socket buffers
    struct Row {
        const char* name;
        std::function<void(Connection&)> blocked;
        std::function<void(Connection&)> release;
    };
    const Row kRows[] = {
        { "a read waiting for the peer",
            [](Connection& c) {
                char bytes[5];
                ASSERT_EQ(c.server.BlockRead(bytes, 5), 5);
                EXPECT_EQ(std::string(bytes, 5), "hello");
            },
            [](Connection& c) { c.client.BlockWrite("hello", 5); } },
        { "a write waiting for the peer to read",
            [&](Connection& c) {
                EXPECT_EQ(c.client.BlockWrite(big.data(), static_cast<CuLong>(big.size())),
                    static_cast<CuLong>(big.size()));
            },
            [&](Connection& c) { EXPECT_TRUE(readToEnd(c.server, big.size()) == big); } },
    };
    InterruptingSignal signal;
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Connection c;
        timeval limit { 10, 0 };
        setsockopt(c.client.fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        std::atomic<pid_t> tid { 0 };
        std::wstring failure;
        std::thread caller([&] {
            tid = fixture::currentThreadId();
            failure = thrownText([&] { row.blocked(c); });
        });
        while (tid == 0)
            std::this_thread::yield();
        int sent = 0;
        for (; sent < 5 && fixture::sleepsWithin(tid, std::chrono::seconds(5)); ++sent) {
            int before = InterruptingSignal::caught;
            pthread_kill(caller.native_handle(), SIGUSR1);
            auto handled = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (InterruptingSignal::caught == before && std::chrono::steady_clock::now() < handled)
                std::this_thread::yield();
        }
        std::wstring releaseFailure = thrownText([&] { row.release(c); });
        caller.join();
        EXPECT_EQ(failure, L"(nothing thrown)");
        EXPECT_EQ(releaseFailure, L"(nothing thrown)");
        EXPECT_EQ(sent, 5);
    }
}

TEST(Socket, ConnectFailuresGiveTheirTextsAndErrorNumbers)
{
    Util::ConnectorSocket connector;
    int freePort;
    {
        Util::ListenerSocket probe("127.0.0.1", 0, 1);
        freePort = probe.socket.GetLocalPort();
    }
    EXPECT_EQ(thrownText([&] { connector.Connect("127.0.0.1", freePort, Util::TypeUTF8); }),
        withNumber(L"Error:", ECONNREFUSED, L" Unable to connect socket"));
    EXPECT_EQ(thrownText([&] { connector.Connect(kUnresolvable, 80, Util::TypeUTF8); }),
        withNumber(L"Error:", resolverCode(kUnresolvable), L" Unable to get host by name"));

    try {
        connector.Connect("127.0.0.1", freePort, Util::TypeUTF8);
        FAIL() << "connected to a port where nobody listens";
    } catch (const Util::SocketException&) {
    }
}

// The text after a dotted address reaches the system too, so the address no longer
// stands alone there: 255.255.255.255 is what inet_addr makes of it, where TCP cannot go.
TEST(Socket, AWideHostReachesTheSystemAsUtf8)
{
    Util::ListenerSocket listener(L"127.0.0.1", 0, 5);
    CuLong port = listener.socket.GetLocalPort();
    const std::wstring unresolvable(kUnresolvable, kUnresolvable + std::strlen(kUnresolvable));
    const std::wstring connects = L"(nothing thrown)";
    struct Row {
        std::wstring host;
        std::wstring failure;
    };
    const std::vector<Row> rows = {
        { L"127.0.0.1", connects },
        { L"localhost", connects },
        { L"127.0.0.1\u0100junk", withNumber(L"Error:", ENETUNREACH, L" Unable to connect socket") },
        { unresolvable, withNumber(L"Error:", resolverCode(kUnresolvable), L" Unable to get host by name") },
        { L"127.0.0.1\uFFFF", withNumber(L"Error:", EILSEQ, L" Unable to get host by name") },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.host.begin(), row.host.end()));
        std::wstring failure = thrownText([&] {
            Util::Socket client = Util::ConnectorSocket().Connect(row.host.c_str(), port, Util::TypeUTF8);
            Util::Socket server = listener.Accept(Util::TypeAscii);
            EXPECT_EQ(client.BlockWrite("k", 1), 1);
            char byte = 0;
            EXPECT_EQ(server.BlockRead(&byte, 1), 1);
            EXPECT_EQ(byte, 'k');
        });
        EXPECT_EQ(failure, row.failure);
        pollfd waiting { listener.socket.fd, POLLIN, 0 };
        EXPECT_EQ(poll(&waiting, 1, 0), 0) << "a connection nobody asked for";
    }
    EXPECT_EQ(thrownText([] { Util::ListenerSocket refused(L"127.0.0.1\uFFFF", 0, 5); }),
        withNumber(L"Error:", EILSEQ, L" Unable to get host by name"));
}

TEST(Socket, AListenerOnEveryInterfaceReportsThePortItWasGiven)
{
    Util::ListenerSocket listener(static_cast<const wchar_t*>(nullptr), 0, 5);
    EXPECT_EQ(listener.socket.type, Util::TypeAscii);
    CuLong port = listener.socket.GetLocalPort();
    EXPECT_GT(port, 0);
    EXPECT_EQ(listener.socket.GetLocalAddress(), htonl(INADDR_ANY));

    Util::Socket client = Util::ConnectorSocket().Connect("localhost", port, Util::TypeUTF8);
    Util::Socket server = listener.Accept(Util::TypeUTF8);
    EXPECT_EQ(server.type, Util::TypeUTF8);
    EXPECT_EQ(server.GetLocalPort(), port);
    CuULong address = server.GetLocalAddress();
    const unsigned char* octets = reinterpret_cast<const unsigned char*>(&address);
    EXPECT_EQ(octets[0], 127);
    EXPECT_EQ(octets[3], 1);
    EXPECT_NE(client.GetLocalPort(), port);
}

TEST(Socket, BindingATakenPortFails)
{
    Util::ListenerSocket first("127.0.0.1", 0, 5);
    CuLong port = first.socket.GetLocalPort();
    EXPECT_EQ(thrownText([&] { Util::ListenerSocket second("127.0.0.1", port, 5); }),
        withNumber(L"Error:", EADDRINUSE, L" Unable to bind socket"));
    EXPECT_EQ(thrownText([&] { Util::ListenerSocket third(kUnresolvable, 0, 5); }),
        withNumber(L"Error:", resolverCode(kUnresolvable), L" Unable to get host by name"));
}

TEST(Socket, NoDescriptorOutlivesItsSockets)
{
    std::size_t before = openDescriptors();
    Util::ConnectorSocket connector;
    for (int round = 0; round < 3; ++round) {
        {
            Connection c;
            Util::Socket copy(c.server);
            Util::BufferedSocket buffered(c.client, 64);
            buffered.WriteLine(L"line", nullptr);
        }
        CuLong freePort;
        {
            Util::ListenerSocket probe("127.0.0.1", 0, 1);
            freePort = probe.socket.GetLocalPort();
            thrownText([&] { Util::ListenerSocket taken("127.0.0.1", freePort, 1); });
        }
        thrownText([&] { connector.Connect("127.0.0.1", freePort, Util::TypeUTF8); });
        thrownText([&] { connector.Connect(kUnresolvable, freePort, Util::TypeUTF8); });
        thrownText([&] { Util::BufferedSocket failed(L"127.0.0.1", freePort, Util::TypeAscii, 16384); });
    }
    EXPECT_EQ(openDescriptors(), before);
}
