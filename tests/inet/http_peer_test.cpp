// The HTTP client against the python3 peer, for the exact bytes of a request and for the
// responses a real server will not send: chunks, cut-off bodies, stale and odd lengths,
// malformed lines, and requests refused before anything is sent.
#include "inet/http_client.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/fixture_streams.h"
#include "io/stream.h"
#include "net/buffered_socket.h"
#include "net/fixture_peer.h"
#include "support/python_reference.h"

namespace {

using fixture::thrownText;

// What a body procedure was given, one entry per call. The accumulator is reset before
// every body, so the procedure finds the record through its client.
struct Call {
    CuLong total;
    std::string data; // "(end)" for the last call
};

struct RecordingClient : Util::HttpClient {
    RecordingClient()
        : Util::HttpClient(record, nullptr)
    {
    }

    static void record(Util::HttpClient* client, CuLong total, const unsigned char* data, CuLong length, void**)
    {
        static_cast<RecordingClient*>(client)->calls.push_back(
            { total, data == nullptr ? "(end)" : std::string(reinterpret_cast<const char*>(data), length) });
    }

    std::vector<Call> calls;
};

// One exchange with a peer that answers with the response bytes, sent in pieces.
struct Exchange {
    bool result;
    std::string sent;
};

Exchange answered(Util::HttpClient& client, const std::string& response, CuLong method = 0,
    const std::string& pieces = "3", const wchar_t* path = L"/x")
{
    fixture::PythonPeer peer({ "http", fixture::toHex(response), pieces });
    bool result = client.Transact(L"127.0.0.1", peer.port, path, method);
    return { result, peer.Received() };
}

std::string body(const Util::HttpClient& client)
{
    CuLong length = -1;
    const unsigned char* bytes = client.GetResponseBody(&length);
    return bytes == nullptr ? "(none)" : std::string(reinterpret_cast<const char*>(bytes), length);
}

} // namespace

TEST(HttpRequest, WritesTheRequestLineAndHeadersInKeyOrderWithLfLineEnds)
{
    struct Row {
        const char* name;
        bool viaProxy;
        const wchar_t* host;
        CuLong port;
        const wchar_t* path;
        CuLong method;
        const char* expected;
    };
    const Row kRows[] = {
        { "plain", false, L"H", 80, L"/index.html", 0,
            "GET /index.html HTTP/1.1\nConnection: close\nHost: H:80\n\n" },
        { "through a proxy, path without /", true, L"example.org", 8080, L"a/b?c=d", 1,
            "HEAD http://example.org:8080/a/b?c=d HTTP/1.1\nConnection: close\nHost: example.org:8080\n\n" },
        { "DELETE", false, L"h", 1, L"", 3, "DELETE / HTTP/1.1\nConnection: close\nHost: h:1\n\n" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        fixture::PythonPeer peer({ "http", fixture::toHex("HTTP/1.1 500 Oops\r\n\r\n") });
        Util::HttpClient client(nullptr, nullptr);
        {
            Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
            EXPECT_FALSE(client.Transact(connection, row.viaProxy, row.host, row.port, row.path, row.method));
        }
        EXPECT_EQ(peer.Received(), row.expected);
        EXPECT_EQ(client.GetResponseCode(), 500);
    }
}

TEST(HttpRequest, CallerHeadersBodyAndBasicAuthorizationGoOutAsSet)
{
    Util::HttpClient client(nullptr, nullptr);
    client.SetRequestHeader(L"User-Agent", L"kit");
    client.SetRequestHeader(L"accept", L"*/*");
    client.SetRequestHeader(L"ACCEPT", L"text/plain");
    client.SetRequestHeader(L"connection", L"keep-alive");
    client.SetBasicAuthorization(L"Aladdin", L"open sesame");
    std::string body("a\0b\r\nc", 6);
    client.SetRequestBody(body.data(), static_cast<CuLong>(body.size()));
    std::string expected = reference::runPython("import base64\n"
                                                "print('POST /form HTTP/1.1\\naccept: text/plain\\n'\n"
                                                "      'Authorization: Basic ' + base64.b64encode(b'Aladdin:open sesame').decode()\n"
                                                "      + '\\nconnection: keep-alive\\nContent-Length: 6\\nHost: 127.0.0.1:8\\n'\n"
                                                "      'User-Agent: kit\\n', end='')\n")
        + "\n" + body;
    fixture::PythonPeer peer({ "http", fixture::toHex("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") });
    {
        Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
        EXPECT_TRUE(client.Transact(connection, false, L"127.0.0.1", 8, L"form", 2));
    }
    EXPECT_EQ(peer.Received(), expected);

    Util::HttpClient empty(nullptr, nullptr);
    empty.SetBasicAuthorization(nullptr, nullptr);
    fixture::PythonPeer second({ "http", fixture::toHex("HTTP/1.1 200 OK\r\n\r\n") });
    EXPECT_TRUE(empty.Transact(L"127.0.0.1", second.port, L"/", 1));
    std::string sent = second.Received();
    EXPECT_NE(sent.find("\nAuthorization: Basic Og==\n"), std::string::npos) << sent;
}

TEST(HttpRequest, ALineEndOrAMissingPartIsRefusedBeforeAnythingIsSent)
{
    struct Row {
        const wchar_t* host;
        const wchar_t* path;
        CuLong method;
        const wchar_t* headerName;
        const wchar_t* headerValue;
        const wchar_t* failure;
    };
    const Row kRows[] = {
        { L"h\r\nX-Injected: 1", L"/", 0, nullptr, nullptr, L"HttpClient: the host holds a line end" },
        { L"h", L"/a HTTP/1.1\n\nGET /b", 0, nullptr, nullptr, L"HttpClient: the path holds a line end" },
        { L"h", L"/a\u010d", 0, nullptr, nullptr, L"HttpClient: the path holds a line end" },
        { L"h", L"/", 0, L"X-Note", L"v\r\nX-Injected: 1", L"HttpClient: the request header X-Note holds a line end" },
        { L"h", L"/", 0, L"X-Note", L"v\u010a", L"HttpClient: the request header X-Note holds a line end" },
        { L"h", L"/", 0, L"X\nInjected", L"v", L"HttpClient: a request header name holds a line end" },
        { nullptr, L"/", 0, nullptr, nullptr, L"HttpClient: a request needs a host" },
        { L"h", nullptr, 0, nullptr, nullptr, L"HttpClient: a request needs a path" },
        { L"h", L"/", 4, nullptr, nullptr, L"HttpClient: unknown method 4" },
        { L"h", L"/", -1, nullptr, nullptr, L"HttpClient: unknown method -1" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.failure)));
        fixture::PythonPeer peer({ "record" });
        Util::HttpClient client(nullptr, nullptr);
        client.SetRequestHeader(row.headerName, row.headerValue);
        {
            Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
            EXPECT_EQ(thrownText([&] { client.Transact(connection, false, row.host, 80, row.path, row.method); }),
                row.failure);
        }
        EXPECT_EQ(peer.Received(), "");
        // The forms that connect refuse before connecting.
        EXPECT_EQ(thrownText([&] { client.Transact(L"127.0.0.1", 1, row.host, 80, row.path, row.method); }),
            row.failure);
    }
}

TEST(HttpResponse, StatusLinesAndReasonPhrases)
{
    struct Row {
        const char* statusLine;
        CuLong code;
        const wchar_t* phrase;
    };
    const Row kRows[] = {
        { "HTTP/1.0 404 Not Found", 404, L"Not Found" },
        { "HTTP/1.1 408 Whatever the server says", 408, L"Request Time-out" },
        { "HTTP/1.1 416 x", 416, L"Requested range not satisfiable" },
        { "HTTP/1.1 505 x", 505, L"HTTP Version not supported" },
        { "HTTP/1.1 306 x", 306, nullptr },
        { "HTTP/1.1 418 I'm a teapot", 418, nullptr },
        { "HTTP/1.1 99999999999 x", INT32_MAX, nullptr },
        { "ICY 200 OK", -1, nullptr },
        { "HTTP/1 200 OK", -1, nullptr },
        { "HTTP/1.1", -1, nullptr },
        { "", -1, nullptr },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.statusLine);
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        Exchange done = answered(client, std::string(row.statusLine) + "\r\nServer: peer\r\n\r\n");
        EXPECT_FALSE(done.result);
        EXPECT_EQ(client.GetResponseCode(), row.code);
        EXPECT_EQ(client.GetResponseCodeAsText() == nullptr, row.phrase == nullptr);
        if (row.phrase != nullptr && client.GetResponseCodeAsText() != nullptr) {
            EXPECT_STREQ(client.GetResponseCodeAsText(), row.phrase);
        }
        // Only 200 and 302 have their headers read.
        EXPECT_EQ(client.GetResponseHeader(L"Server"), nullptr);
    }
}

TEST(HttpResponse, HeadersKeepWhatTheLineSaysAfterTheLeadingBlanks)
{
    Util::HttpClient client(nullptr, nullptr);
    Exchange done = answered(client,
        "HTTP/1.1 200 OK\r\nX-Value: \t padded \t\r\nX-Name : spaced\r\nno colon here\r\n"
        "X-Twice: first\r\nx-twice: second\r\nEmpty:\r\n\r\n",
        1);
    EXPECT_TRUE(done.result);
    EXPECT_STREQ(client.GetResponseHeader(L"x-value"), L"padded \t");
    EXPECT_STREQ(client.GetResponseHeader(L"X-Name "), L"spaced");
    EXPECT_EQ(client.GetResponseHeader(L"X-Name"), nullptr);
    EXPECT_STREQ(client.GetResponseHeader(L"X-Twice"), L"second");
    EXPECT_STREQ(client.GetResponseHeader(L"Empty"), L"");
    EXPECT_EQ(CuDictGetSize(client.GetResponseHeaders()), 4);
}

TEST(HttpResponse, BodiesByLengthByChunksAndToTheEnd)
{
    struct Row {
        const char* name;
        std::string response;
        bool result;
        std::vector<std::pair<CuLong, std::string>> calls; // (total, data); data joined
    };
    const Row kRows[] = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", true, { { 11, "hello world" } } },
        { "leading zeros are decimal", "HTTP/1.1 200 OK\r\nContent-Length: 010\r\n\r\n0123456789", true,
            { { 10, "0123456789" } } },
        { "bytes past the length are not the body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef", true,
            { { 3, "abc" } } },
        { "zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored", true, {} },
        { "to the end", "HTTP/1.1 200 OK\r\n\r\nall of it\r\n\r\n", true, { { -1, "all of it\r\n\r\n" } } },
        { "lone CR line ends", "HTTP/1.1 200 OK\rContent-Length: 3\r\rabc", true, { { 3, "abc" } } },
        { "chunked",
            "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6;name=value\r\n world\r\nA \r\n, chunked!\r\n0\r\nX-Trailer: t\r\n\r\nafter",
            true, { { -1, "hello world, chunked!" } } },
        { "chunked after another coding", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\nab\n0\n\n",
            true, { { -1, "ab" } } },
        { "cut off before the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", false,
            { { 10, "abcd" } } },
        { "chunks cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false,
            { { -1, "hel" } } },
        { "no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", false,
            { { -1, "ab" } } },
        { "chunk without its line end", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n",
            false, { { -1, "ab" } } },
        { "chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, {} },
        { "chunk size beyond 32 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n", false,
            {} },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RecordingClient recording;
        EXPECT_EQ(answered(recording, row.response).result, row.result);
        // Pieces arrive as the connection delivers them: join those with the same total.
        std::vector<std::pair<CuLong, std::string>> joined;
        for (const Call& call : recording.calls) {
            if (call.data == "(end)")
                continue;
            if (joined.empty() || joined.back().first != call.total)
                joined.push_back({ call.total, "" });
            joined.back().second += call.data;
        }
        EXPECT_EQ(joined, row.calls);
        ASSERT_FALSE(recording.calls.empty());
        EXPECT_EQ(recording.calls.back().data, "(end)");
    }
}

TEST(HttpResponse, AMalformedOrTooLongResponseIsAFailureWithoutABody)
{
    struct Row {
        const char* name;
        std::string response;
    };
    const Row kRows[] = {
        { "negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc" },
        { "hex length", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\nabc" },
        { "length with a tail", "HTTP/1.1 200 OK\r\nContent-Length: 3 bytes\r\n\r\nabc" },
        { "empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nabc" },
        { "length beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967299\r\n\r\nabc" },
        { "header line over the buffer", "HTTP/1.1 200 OK\r\nX-Long: " + std::string(2000, 'v') + "\r\n\r\nabc" },
        { "header block cut off", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" },
        { "status line over the buffer", "HTTP/1.1 200 " + std::string(2000, 'K') + "\r\n\r\nabc" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        EXPECT_FALSE(answered(client, row.response, 0, "500").result);
        EXPECT_EQ(body(client), "(none)");
    }
}

TEST(HttpResponse, TheLengthOfAnEarlierResponseIsNotReused)
{
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    EXPECT_TRUE(answered(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc").result);
    EXPECT_EQ(body(client), "abc");
    EXPECT_TRUE(answered(client, "HTTP/1.1 200 OK\r\n\r\nabcdef").result);
    EXPECT_EQ(body(client), "abcdef");
    // The stale header itself stays, as the client keeps earlier response headers.
    EXPECT_STREQ(client.GetResponseHeader(L"Content-Length"), L"3");
}

TEST(HttpResponse, OnlyGetReadsABodyAndANullProcedureDropsIt)
{
    for (CuLong method : { 1, 2, 3 }) {
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        Exchange done = answered(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", method);
        EXPECT_TRUE(done.result);
        EXPECT_EQ(body(client), "(none)");
    }
    Util::HttpClient dropping(nullptr, nullptr);
    EXPECT_TRUE(answered(dropping, "HTTP/1.1 200 OK\r\n\r\nabc").result);
    EXPECT_EQ(body(dropping), "(none)");
    Util::HttpClient cut(nullptr, nullptr);
    EXPECT_FALSE(answered(cut, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabc").result);
}
