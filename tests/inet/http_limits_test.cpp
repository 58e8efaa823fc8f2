// The HTTP client's bounds on what a peer sends: the size of the response header, the
// length of a body, the memory a body costs however it is cut, and running out of it.
// The peer is a thread on 127.0.0.1 that makes its gigabytes from one repeated buffer.
#include "inet/http_client.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/address_sanitizer.h"
#include "support/messages.h"
#include "support/resident_size.h"
#include "support/response_body.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::readFileBytes;
using fixture::responseBody;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::writeFileBytes;

// Sends all of the bytes; false once the client has stopped reading and closed.
bool sendAll(int fd, const std::string& bytes)
{
    for (std::size_t sent = 0; sent < bytes.size();) {
        ssize_t n = send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

// Serves one connection in a thread: reads the request up to its empty line, lets
// respond send the answer, and closes. Waits are bounded: the test ends within 20 s of
// a client that never comes.
class ThreadPeer {
public:
    explicit ThreadPeer(std::function<void(int fd)> respond)
    {
        listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (listener == -1 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || listen(listener, 1) != 0
            || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("no listener");
        port = ntohs(address.sin_port);
        thread = std::thread([this, respond] {
            pollfd waiting { listener, POLLIN, 0 };
            if (poll(&waiting, 1, 20000) != 1)
                return;
            int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (connection == -1)
                return;
            timeval limit { 20, 0 };
            setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            setsockopt(connection, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
            std::string request;
            char piece[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                ssize_t n = recv(connection, piece, sizeof piece, 0);
                if (n <= 0)
                    break;
                request.append(piece, static_cast<std::size_t>(n));
            }
            respond(connection);
            close(connection);
        });
    }

    ~ThreadPeer()
    {
        thread.join();
        close(listener);
    }

    ThreadPeer(const ThreadPeer&) = delete;
    ThreadPeer& operator=(const ThreadPeer&) = delete;

    int port = 0;

private:
    int listener = -1;
    std::thread thread;
};

// What a body procedure was given in all, without keeping it.
struct CountingClient : Util::HttpClient {
    CountingClient()
        : Util::HttpClient(count, nullptr)
    {
    }

    static void count(Util::HttpClient* client, CuLong, const unsigned char* data, CuLong length, void**)
    {
        CountingClient& self = *static_cast<CountingClient*>(client);
        if (data == nullptr)
            ++self.lastCalls;
        else
            self.received += length;
    }

    long long received = 0;
    int lastCalls = 0;
};

} // namespace

// 262144 bytes of header lines, line ends not counted, are the most a response may have.
TEST(HttpLimits, AResponseHeaderOver256KiBIsAFailure)
{
    struct Row {
        const char* statusLine;
        std::size_t lastLineLength;
        bool fits;
    };
    const Row kRows[] = {
        { "HTTP/1.1 200 OK", 144, true },
        { "HTTP/1.1 200 OK", 145, false },
        { "HTTP/1.1 404 Not Found", 145, false },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::Message() << row.statusLine << ", last line " << row.lastLineLength);
        // 262 lines of 1000 bytes and one of the length given.
        std::string response = std::string(row.statusLine) + "\r\n";
        for (int i = 0; i < 262; ++i)
            response += "X-Fill-" + std::to_string(1000 + i) + ": " + std::string(987, 'v') + "\r\n";
        response += "X-Last: " + std::string(row.lastLineLength - 8, 'v') + "\r\n\r\nabc";
        ThreadPeer peer([&](int fd) { sendAll(fd, response); });
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        if (row.fits) {
            EXPECT_TRUE(client.Transact(L"127.0.0.1", peer.port, L"/", 0));
            EXPECT_EQ(CuDictGetSize(client.GetResponseHeaders()), 263);
            EXPECT_EQ(responseBody(client), "abc");
        } else {
            EXPECT_EQ(thrownText([&] { client.Transact(L"127.0.0.1", peer.port, L"/", 0); }),
                L"HttpClient: the response header is longer than 262144 bytes");
            EXPECT_EQ(responseBody(client), "(none)");
        }
    }
}

// The procedure gets at most 2147483647 bytes, then its last call, and the transaction
// fails: a longer length would wrap.
TEST(HttpLimits, ABodyLongerThan2147483647BytesIsAFailure)
{
    const std::string kPiece = fixture::rawBytes(1 << 20);
    const long long kSent = (2LL << 30) + (4 << 20);
    struct Row {
        const char* name;
        std::string header;
        std::string chunkLine; // before each piece; empty when not chunked
    };
    const Row kRows[] = {
        { "to the end", "HTTP/1.1 200 OK\r\n\r\n", "" },
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", "100000\r\n" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        ThreadPeer peer([&](int fd) {
            bool sending = sendAll(fd, row.header);
            std::string piece = row.chunkLine.empty() ? kPiece : row.chunkLine + kPiece + "\r\n";
            for (long long sent = 0; sending && sent < kSent; sent += static_cast<long long>(kPiece.size()))
                sending = sendAll(fd, piece);
        });
        CountingClient client;
        EXPECT_EQ(thrownText([&] { client.Transact(L"127.0.0.1", peer.port, L"/", 0); }),
            L"HttpClient: the body is longer than 2147483647 bytes");
        EXPECT_LE(client.received, 2147483647LL);
        EXPECT_GT(client.received, 2147483647LL - (1 << 20));
        EXPECT_EQ(client.lastCalls, 1);
    }
}

// 1 MB in chunks of one byte: the body costs about its size, not a copy per chunk (that
// took near 100 bytes a byte).
TEST(HttpLimits, ABodyInOneByteChunksCostsAboutItsOwnSize)
{
    const std::size_t kSize = 1000000;
    const long kLimitKiB = 16 * 1024;
    const std::string expected = fixture::rawBytes(kSize);
    std::string response = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
    response.reserve(response.size() + 6 * kSize + 5);
    for (char byte : expected) {
        response += "1\r\n";
        response += byte;
        response += "\r\n";
    }
    response += "0\r\n\r\n";
    if (!fixture::resetResidentPeak())
        GTEST_SKIP() << "the peak resident size cannot be reset here";
    long startKiB = fixture::residentKiB("VmRSS");
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    {
        ThreadPeer peer([&](int fd) { sendAll(fd, response); });
        EXPECT_TRUE(client.Transact(L"127.0.0.1", peer.port, L"/", 0));
    }
    long peakKiB = fixture::residentKiB("VmHWM");
    EXPECT_TRUE(responseBody(client) == expected);
    EXPECT_LT(peakKiB - startKiB, kLimitKiB)
        << "peak " << peakKiB << " KiB, " << startKiB << " KiB at the start";
}

// A body sized from its announced length that memory cannot hold fails, and keeps
// neither it nor the earlier body: saving leaves the file as it was.
namespace {

int collectBeyondAddressSpaceLimit(const TemporaryDirectory& directory)
{
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    {
        ThreadPeer small([](int fd) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nold"); });
        if (!client.Transact(L"127.0.0.1", small.port, L"/", 0) || responseBody(client) != "old")
            return 2;
    }
    std::ifstream statm("/proc/self/statm");
    unsigned long pages = 0;
    statm >> pages;
    rlim_t limit = pages * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + (rlim_t(256) << 20);
    rlimit bound { limit, limit };
    ThreadPeer large(
        [](int fd) { sendAll(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2000000000\r\n\r\n0123456789"); });
    if (setrlimit(RLIMIT_AS, &bound) != 0)
        return 3;
    std::wstring failure = thrownText([&] { client.Transact(L"127.0.0.1", large.port, L"/", 0); });
    if (failure != L"HttpClient: no memory for a body of 2000000000 bytes")
        return 4;
    std::wstring saved = directory.widePath() + L"/saved.bin";
    if (responseBody(client) != "(none)" || client.SaveResponseBody(saved.c_str(), L"wb"))
        return 5;
    return readFileBytes(directory.path() + "/saved.bin") == "kept" ? 0 : 6;
}

} // namespace

TEST(HttpLimits, NoMemoryForTheBodyIsAFailureThatKeepsNoBody)
{
    if (fixture::kUnderAddressSanitizer)
        GTEST_SKIP() << "the sanitizer's shadow memory does not fit an address-space limit";
    TemporaryDirectory directory;
    writeFileBytes(directory.path() + "/saved.bin", "kept");
    EXPECT_EXIT(std::exit(collectBeyondAddressSpaceLimit(directory)), testing::ExitedWithCode(0), "");
}
