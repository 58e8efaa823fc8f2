// The HTTP client against the python3 peer, for the exact bytes of a request and for the
// responses a real server will not send: chunks, cut-off bodies, stale and odd lengths,
// malformed lines, and requests refused before anything is sent.
#include "inet/http_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <stdexcept>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "io/stream.h"
#include "net/buffered_socket.h"
#include "support/python_peer.h"
#include "support/python_reference.h"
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

// What a body procedure was given, one entry per call. The accumulator is reset before
// every body, so the procedure finds the record through its client.
struct Call {
    // The total the client passed with each call. In the body table below it is the Content-Length
    // when one frames the body, and -1 for chunked bodies or bodies read to the end.
    CuLong total;
    std::string data; // "(end)" for the last call
};

// Installs its own static record as the body procedure, with a null second argument. The procedure
// is a plain function that gets only a client pointer, so the record has to be reached by casting
// that pointer back to this type.
struct RecordingClient : Util::HttpClient {
    RecordingClient()
        : Util::HttpClient(record, nullptr)
    {
    }

    // The signature matches the body procedure the client calls. A null data pointer marks the
    // closing call, and the accumulator argument is ignored here.
    static void record(
        Util::HttpClient* client, CuLong total, const unsigned char* data, CuLong length, void**)
    {
        // The cast holds because record is installed only by the RecordingClient constructor, so
        // every client passed in is one. The data is copied with its explicit length, so NUL bytes
        // in a body survive.
        static_cast<RecordingClient*>(client)->calls.push_back(
            { total, data == nullptr ? "(end)" : std::string(reinterpret_cast<const char*>(data), length) });
    }

    // The calls in arrival order. The body test relies on that order to join consecutive pieces
    // that share a total.
    std::vector<Call> calls;
};

// One exchange with a peer that answers with the response bytes, sent in pieces.
struct Exchange {
    // What Transact returned for the exchange.
    bool result;
    // The bytes the peer recorded as received from the client.
    std::string sent;
};

// Method 0 is GET, as the request tests show: 0 writes GET, 1 HEAD, 2 POST and 3 DELETE. The
// pieces text is handed to the peer unchanged; the tests pass "1" and "500" to vary how the
// response arrives.
Exchange answered(Util::HttpClient& client, const std::string& response, CuLong method = 0,
    const std::string& pieces = "3", const wchar_t* path = L"/x")
{
    fixture::PythonPeer peer({ "http", fixture::toHex(response), pieces });
    // This is the form of Transact that opens its own connection from a host and a port, unlike
    // the form that takes a BufferedSocket.
    bool result = client.Transact(L"127.0.0.1", peer.port, path, method);
    // Received is taken only after Transact has returned, so it holds whatever the client wrote
    // during the exchange.
    return { result, peer.Received() };
}

// One GET answered by a response that waits in a socket pair before the request is
// written: a table of many exchanges would be slow with a peer process each.
bool answeredInPair(Util::HttpClient& client, const std::string& response)
{
    int ends[2];
    // SOCK_CLOEXEC keeps both ends from being inherited by processes started later, such as the
    // peers of other tests.
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        throw std::runtime_error("no socket pair");
    // Closes the peer end on every way out of this function, including the throws below. The
    // client's end goes to the Socket instead.
    struct PeerEnd {
        int fd;
        ~PeerEnd() { close(fd); }
    } peerEnd { ends[1] };
    // The whole response is written before any request exists, so it must fit in the socket
    // buffer. A short send throws rather than leaving the client to wait for bytes that never
    // come. MSG_NOSIGNAL turns a broken pipe into an error return instead of a signal.
    if (send(ends[1], response.data(), response.size(), MSG_NOSIGNAL)
        != static_cast<ssize_t>(response.size()))
        throw std::runtime_error("the response does not fit the socket pair");
    // Ending the write side gives the client end of stream right after the response. Bodies framed
    // by neither a length nor chunks end only there; without this shutdown such a read would
    // block.
    shutdown(ends[1], SHUT_WR);
    Util::BufferedSocket connection(Util::Socket(ends[0], Util::TypeAscii), 16384);
    // The client's request is written into the pair and never read. It is small, so it sits in the
    // other end's receive queue without blocking the write. No proxy, host "h", port 80, path "/",
    // and method 0 (GET).
    return client.Transact(connection, false, L"h", 80, L"/", 0);
}

} // namespace

// Each row's peer answers 500 without a body. Transact therefore returns false, yet the request
// bytes are still recorded and compared. Connection comes before Host because headers go out in
// key order.
TEST(HttpRequest, WritesTheRequestLineAndHeadersInKeyOrderWithCrLfLineEnds)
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
    // The proxy row shows a path without a leading slash turned into an absolute URI with the host
    // and port. The DELETE row shows an empty path written as "/".
    const Row kRows[] = {
        { "plain", false, L"H", 80, L"/index.html", 0,
            "GET /index.html HTTP/1.1\r\nConnection: close\r\nHost: H:80\r\n\r\n" },
        { "through a proxy, path without /", true, L"example.org", 8080, L"a/b?c=d", 1,
            "HEAD http://example.org:8080/a/b?c=d HTTP/1.1\r\nConnection: close\r\nHost: "
            "example.org:8080\r\n\r\n" },
        { "DELETE", false, L"h", 1, L"", 3, "DELETE / HTTP/1.1\r\nConnection: close\r\nHost: h:1\r\n\r\n" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        fixture::PythonPeer peer({ "http", fixture::toHex("HTTP/1.1 500 Oops\r\n\r\n") });
        Util::HttpClient client(nullptr, nullptr);
        {
            Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
            // A 500 answer counts as failure, whatever the request was.
            EXPECT_FALSE(client.Transact(connection, row.viaProxy, row.host, row.port, row.path, row.method));
        }
        EXPECT_EQ(peer.Received(), row.expected);
        EXPECT_EQ(client.GetResponseCode(), 500);
    }
}

// Headers are matched by name without regard to case: "ACCEPT" replaces the value set under
// "accept" but keeps the first spelling. The caller's connection header displaces the default
// "Connection: close". Keys are sorted without regard to case, which puts Authorization between
// accept and connection.
TEST(HttpRequest, CallerHeadersBodyAndBasicAuthorizationGoOutAsSet)
{
    Util::HttpClient client(nullptr, nullptr);
    client.SetRequestHeader(L"User-Agent", L"kit");
    client.SetRequestHeader(L"accept", L"*/*");
    client.SetRequestHeader(L"ACCEPT", L"text/plain");
    client.SetRequestHeader(L"connection", L"keep-alive");
    client.SetBasicAuthorization(L"Aladdin", L"open sesame");
    // The body holds a NUL and a CRLF. Its length is passed explicitly, so all 6 bytes go out and
    // Content-Length reads 6.
    std::string body("a\0b\r\nc", 6);
    client.SetRequestBody(body.data(), static_cast<CuLong>(body.size()));
    // Python's base64 builds the expected Authorization value independently of the client. It
    // prints with end='' so no newline is added before the blank line and the body are appended.
    std::string expected
        = fixture::runPython(
              "import base64\n"
              "print('POST /form HTTP/1.1\\r\\naccept: text/plain\\r\\n'\n"
              "      'Authorization: Basic ' + base64.b64encode(b'Aladdin:open sesame').decode()\n"
              "      + '\\r\\nconnection: keep-alive\\r\\nContent-Length: 6\\r\\nHost: 127.0.0.1:8\\r\\n'\n"
              "      'User-Agent: kit\\r\\n', end='')\n")
        + "\r\n" + body;
    fixture::PythonPeer peer({ "http", fixture::toHex("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n") });
    {
        Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
        // Method 2 writes POST, and the path "form" gains a leading slash. The Host header uses
        // the port given here, 8, not the peer's real port, because this form gets its connection
        // separately.
        EXPECT_TRUE(client.Transact(connection, false, L"127.0.0.1", 8, L"form", 2));
    }
    EXPECT_EQ(peer.Received(), expected);

    // Null user and password are accepted and still produce an Authorization header, whose exact
    // text the check below looks for.
    Util::HttpClient empty(nullptr, nullptr);
    empty.SetBasicAuthorization(nullptr, nullptr);
    fixture::PythonPeer second({ "http", fixture::toHex("HTTP/1.1 200 OK\r\n\r\n") });
    EXPECT_TRUE(empty.Transact(L"127.0.0.1", second.port, L"/", 1));
    std::string sent = second.Received();
    EXPECT_NE(sent.find("\r\nAuthorization: Basic Og==\r\n"), std::string::npos) << sent;
}

// A caller header named host, in any case, takes the place of the generated one. Its value goes
// out as given, without the port, and no second Host line is added.
TEST(HttpRequest, AHostHeaderOfTheCallerIsKept)
{
    Util::HttpClient client(nullptr, nullptr);
    client.SetRequestHeader(L"host", L"example.org");
    fixture::PythonPeer peer({ "http", fixture::toHex("HTTP/1.1 200 OK\r\n\r\n") });
    EXPECT_TRUE(client.Transact(L"127.0.0.1", peer.port, L"/", 1));
    EXPECT_EQ(peer.Received(), "HEAD / HTTP/1.1\r\nConnection: close\r\nhost: example.org\r\n\r\n");
}

// Each row must throw the exact text, and the peer must receive nothing. The two non-ASCII
// characters in the rows are refused with the same line-end message, so the check covers more than
// plain CR and LF.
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
        { L"h", L"/", 0, L"X-Note", L"v\r\nX-Injected: 1",
            L"HttpClient: the request header X-Note holds a line end" },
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
        // Rows without a header pass null name and value. Setting them must not throw and must add
        // nothing, since the failure expected is the row's own.
        client.SetRequestHeader(row.headerName, row.headerValue);
        {
            Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
            // thrownText yields the message of the exception, which is compared with the row's
            // expected failure.
            EXPECT_EQ(
                thrownText([&] { client.Transact(connection, false, row.host, 80, row.path, row.method); }),
                row.failure);
        }
        EXPECT_EQ(peer.Received(), "");
        // The forms that connect refuse before connecting.
        EXPECT_EQ(thrownText([&] { client.Transact(L"127.0.0.1", 1, row.host, 80, row.path, row.method); }),
            row.failure);
    }
}

// Every row carries a Content-Length of 3 and a body, yet none counts as success. A non-200 code
// fails, and so does a line that cannot be parsed.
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
        Exchange done = answered(
            client, std::string(row.statusLine) + "\r\nServer: peer\r\nContent-Length: 3\r\n\r\nabc");
        EXPECT_FALSE(done.result);
        // A code past 32 bits saturates: 99999999999 reads as INT32_MAX. Lines without an "HTTP/"
        // version of the form digit, dot, digit, or without a code at all, give -1.
        EXPECT_EQ(client.GetResponseCode(), row.code);
        // The phrase comes from the client's table, not from the line. The 408 row expects the
        // table text even though the server sent "Whatever the server says".
        EXPECT_EQ(client.GetResponseCodeAsText() == nullptr, row.phrase == nullptr);
        if (row.phrase != nullptr && client.GetResponseCodeAsText() != nullptr) {
            EXPECT_STREQ(client.GetResponseCodeAsText(), row.phrase);
        }
        // Every status line has its headers read; only 200 and 302 their body.
        EXPECT_EQ(client.GetResponseHeader(L"Server") != nullptr, row.code != -1);
        // The default procedure was installed and 3 body bytes were sent, yet no body is kept for
        // these codes.
        EXPECT_EQ(responseBody(client), "(none)");
    }
}

// The reason phrases as RFC 2616 (section 6.1.1) writes them; every other code has none.
TEST(HttpResponse, EveryReasonPhraseOfTheTableAndNoOther)
{
    struct Row {
        CuLong code;
        const wchar_t* phrase;
    };
    const Row kRows[] = {
        { 100, L"Continue" },
        { 101, L"Switching Protocols" },
        { 200, L"OK" },
        { 201, L"Created" },
        { 202, L"Accepted" },
        { 203, L"Non-Authoritative Information" },
        { 204, L"No Content" },
        { 205, L"Reset Content" },
        { 206, L"Partial Content" },
        { 300, L"Multiple Choices" },
        { 301, L"Moved Permanently" },
        { 302, L"Found" },
        { 303, L"See Other" },
        { 304, L"Not Modified" },
        { 305, L"Use Proxy" },
        { 307, L"Temporary Redirect" },
        { 400, L"Bad Request" },
        { 401, L"Unauthorized" },
        { 402, L"Payment Required" },
        { 403, L"Forbidden" },
        { 404, L"Not Found" },
        { 405, L"Method Not Allowed" },
        { 406, L"Not Acceptable" },
        { 407, L"Proxy Authentication Required" },
        { 408, L"Request Time-out" },
        { 409, L"Conflict" },
        { 410, L"Gone" },
        { 411, L"Length Required" },
        { 412, L"Precondition Failed" },
        { 413, L"Request Entity Too Large" },
        { 414, L"Request-URI Too Large" },
        { 415, L"Unsupported Media Type" },
        { 416, L"Requested range not satisfiable" },
        { 417, L"Expectation Failed" },
        { 500, L"Internal Server Error" },
        { 501, L"Not Implemented" },
        { 502, L"Bad Gateway" },
        { 503, L"Service Unavailable" },
        { 504, L"Gateway Time-out" },
        { 505, L"HTTP Version not supported" },
    };
    // All codes from 0 to 999 go through a socket pair, with no peer process each. The response
    // has neither headers nor a length, so the exchange ends at the pair's shutdown.
    for (CuLong code = 0; code < 1000; ++code) {
        SCOPED_TRACE(code);
        Util::HttpClient client(nullptr, nullptr);
        answeredInPair(client, "HTTP/1.1 " + std::to_string(code) + " x\r\n\r\n");
        ASSERT_EQ(client.GetResponseCode(), code);
        const Row* row
            = std::find_if(std::begin(kRows), std::end(kRows), [&](const Row& r) { return r.code == code; });
        const wchar_t* phrase = client.GetResponseCodeAsText();
        // Codes absent from the table, such as 306 or 418, must have no phrase at all rather than
        // an empty one.
        if (row == std::end(kRows)) {
            EXPECT_EQ(phrase, nullptr);
        } else {
            ASSERT_NE(phrase, nullptr);
            EXPECT_STREQ(phrase, row->phrase);
        }
    }
}

TEST(HttpResponse, HeadersKeepWhatTheLineSaysAfterTheLeadingBlanks)
{
    Util::HttpClient client(nullptr, nullptr);
    // Method 1 (HEAD) reads headers only. The header lines cover blanks around the value, a space
    // before the colon, a line without a colon, the same name twice in different case, and an
    // empty value.
    Exchange done = answered(client,
        "HTTP/1.1 200 OK\r\nX-Value: \t padded \t\r\nX-Name : spaced\r\nno colon here\r\n"
        "X-Twice: first\r\nx-twice: second\r\nEmpty:\r\n\r\n",
        1);
    EXPECT_TRUE(done.result);
    // Lookup ignores case. Leading spaces and tabs are stripped from the value, trailing ones
    // kept: "\t padded \t" becomes "padded \t".
    EXPECT_STREQ(client.GetResponseHeader(L"x-value"), L"padded \t");
    // The space before the colon stays part of the name, so only "X-Name " finds the value.
    EXPECT_STREQ(client.GetResponseHeader(L"X-Name "), L"spaced");
    EXPECT_EQ(client.GetResponseHeader(L"X-Name"), nullptr);
    // The later of two names equal without regard to case wins.
    EXPECT_STREQ(client.GetResponseHeader(L"X-Twice"), L"second");
    // An empty value is stored as an empty string, not as a missing header.
    EXPECT_STREQ(client.GetResponseHeader(L"Empty"), L"");
    // Four keys: X-Value, "X-Name ", X-Twice once, and Empty. The line without a colon adds
    // nothing.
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
    // The length rows show that "010" reads as decimal 10, and that bytes past the length or after
    // a zero length are not delivered. In the chunked row Transfer-Encoding overrides
    // Content-Length 99, so the total is -1. The extension after ";" is ignored, "A " reads as 10,
    // and the trailer and the bytes after the last chunk are skipped. "gzip, Chunked" shows
    // chunked matched as the last coding without regard to case, with LF-only line ends. A size of
    // hex 100000000 is 4294967296, one past 32 bits, and is refused.
    const Row kRows[] = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello world", true,
            { { 11, "hello world" } } },
        { "leading zeros are decimal", "HTTP/1.1 200 OK\r\nContent-Length: 010\r\n\r\n0123456789", true,
            { { 10, "0123456789" } } },
        { "bytes past the length are not the body", "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabcdef",
            true, { { 3, "abc" } } },
        { "zero length", "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nignored", true, {} },
        { "to the end", "HTTP/1.1 200 OK\r\n\r\nall of it\r\n\r\n", true, { { -1, "all of it\r\n\r\n" } } },
        { "lone CR line ends", "HTTP/1.1 200 OK\rContent-Length: 3\r\rabc", true, { { 3, "abc" } } },
        { "chunked",
            "HTTP/1.1 200 OK\r\nContent-Length: 99\r\nTransfer-Encoding: chunked\r\n\r\n"
            "5\r\nhello\r\n6;name=value\r\n world\r\nA \r\n, chunked!\r\n0\r\nX-Trailer: t\r\n\r\nafter",
            true, { { -1, "hello world, chunked!" } } },
        { "chunked after another coding",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\nab\n0\n\n", true,
            { { -1, "ab" } } },
        { "cut off before the length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", false,
            { { 10, "abcd" } } },
        { "chunks cut off", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", false,
            { { -1, "hel" } } },
        { "no last chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nab\r\n", false,
            { { -1, "ab" } } },
        { "chunk without its line end",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false,
            { { -1, "ab" } } },
        { "chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", false, {} },
        { "chunk size beyond 32 bits", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n100000000\r\n",
            false, {} },
    };
    // Each row gets a fresh recorder and the default pieces, so a body may arrive over several
    // calls.
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        RecordingClient recording;
        EXPECT_EQ(answered(recording, row.response).result, row.result);
        // Pieces arrive as the connection delivers them: join those with the same total.
        std::vector<std::pair<CuLong, std::string>> joined;
        // The closing calls are skipped here and checked on their own below.
        for (const Call& call : recording.calls) {
            if (call.data == "(end)")
                continue;
            if (joined.empty() || joined.back().first != call.total)
                joined.push_back({ call.total, "" });
            joined.back().second += call.data;
        }
        EXPECT_EQ(joined, row.calls);
        // The closing call comes last for every row, including failed ones and zero-length bodies
        // that have no data call at all.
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
    // A length must be plain decimal that fits in 32 bits: "-1", "0x10", "3 bytes", an empty value
    // and 4294967299 all fail. Lines of some 2000 bytes fail as too long for the read buffer, and
    // a header block without its blank line fails too.
    const Row kRows[] = {
        { "negative length", "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\nabc" },
        { "hex length", "HTTP/1.1 200 OK\r\nContent-Length: 0x10\r\n\r\nabc" },
        { "length with a tail", "HTTP/1.1 200 OK\r\nContent-Length: 3 bytes\r\n\r\nabc" },
        { "empty length", "HTTP/1.1 200 OK\r\nContent-Length:\r\n\r\nabc" },
        { "length beyond 32 bits", "HTTP/1.1 200 OK\r\nContent-Length: 4294967299\r\n\r\nabc" },
        { "header line over the buffer",
            "HTTP/1.1 200 OK\r\nX-Long: " + std::string(2000, 'v') + "\r\n\r\nabc" },
        { "header block cut off", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n" },
        { "status line over the buffer", "HTTP/1.1 200 " + std::string(2000, 'K') + "\r\n\r\nabc" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        // Method 0 (GET) with pieces of "500", so each row fails for its framing and nothing is
        // kept as a body.
        EXPECT_FALSE(answered(client, row.response, 0, "500").result);
        EXPECT_EQ(responseBody(client), "(none)");
    }
}

TEST(HttpResponse, TheLengthOfAnEarlierResponseIsNotReused)
{
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    EXPECT_TRUE(answered(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc").result);
    EXPECT_EQ(responseBody(client), "abc");
    // The second response has no Content-Length, so its body is read to the end ("abcdef") and is
    // not cut to the earlier 3.
    EXPECT_TRUE(answered(client, "HTTP/1.1 200 OK\r\n\r\nabcdef").result);
    EXPECT_EQ(responseBody(client), "abcdef");
    // The stale header itself stays, as the client keeps earlier response headers.
    EXPECT_STREQ(client.GetResponseHeader(L"Content-Length"), L"3");
}

TEST(HttpResponse, OnlyGetReadsABodyAndANullProcedureDropsIt)
{
    // Methods 1, 2 and 3 (HEAD, POST and DELETE) succeed, yet no body is kept despite a
    // Content-Length of 3.
    for (CuLong method : { 1, 2, 3 }) {
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        Exchange done = answered(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc", method);
        EXPECT_TRUE(done.result);
        EXPECT_EQ(responseBody(client), "(none)");
    }
    // With a null procedure the body is read and thrown away, and the exchange still succeeds.
    Util::HttpClient dropping(nullptr, nullptr);
    EXPECT_TRUE(answered(dropping, "HTTP/1.1 200 OK\r\n\r\nabc").result);
    EXPECT_EQ(responseBody(dropping), "(none)");
    Util::HttpClient cut(nullptr, nullptr);
    // A length of 4 with only 3 bytes fails even with no procedure, so the framing is checked
    // while the bytes are dropped.
    EXPECT_FALSE(answered(cut, "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nabc").result);
}

// The default procedure's body is read straight into its own buffer: every framing, the
// byte a lone CR left behind, and the response sent whole or one byte at a time. A peer
// that closes before the body is whole leaves only a part of it: neither that part nor
// an earlier body is kept, and saving writes no file.
TEST(HttpResponse, TheDefaultProcedureKeepsAndSavesOnlyWholeBodiesOfEveryFraming)
{
    struct Row {
        const char* name;
        std::string response;
        bool result;
        std::string body;
    };
    const Row kRows[] = {
        { "length", "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\nhello worldXYZ", true, "hello world" },
        { "to the end", "HTTP/1.1 200 OK\r\n\r\nall of it\r\n", true, "all of it\r\n" },
        { "after a lone CR", "HTTP/1.1 200 OK\rContent-Length: 3\r\rabc", true, "abc" },
        { "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n1\r\n \r\n0\r\n\r\n",
            true, "hello " },
        { "chunks after a lone CR", "HTTP/1.1 200 OK\rTransfer-Encoding: chunked\r\r2\rab\r0\r\r", true,
            "ab" },
        { "shorter than its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcd", false, "(none)" },
        { "no byte of its length", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", false, "(none)" },
        { "cut inside a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n5\r\nwor",
            false, "(none)" },
        { "cut before the last chunk",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n3\r\nwor\r\n", false,
            "(none)" },
    };
    for (const Row& row : kRows) {
        for (const char* pieces : { "1", "500" }) {
            SCOPED_TRACE(testing::Message() << row.name << ", pieces of " << pieces);
            TemporaryDirectory directory;
            std::wstring saved = directory.widePath() + L"/saved.bin";
            Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
            // A whole earlier body "old" is kept first, so the failing rows show it is dropped
            // rather than kept over the part.
            ASSERT_TRUE(answeredInPair(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nold"));
            EXPECT_EQ(answered(client, row.response, 0, pieces).result, row.result);
            // The status line was read before the body failed, so the code stays 200 on every row.
            EXPECT_EQ(client.GetResponseCode(), 200);
            EXPECT_EQ(responseBody(client), row.body);
            // Saving reports success exactly when the exchange did, and the file's existence is
            // checked right after.
            EXPECT_EQ(client.SaveResponseBody(saved.c_str(), L"wb"), row.result);
            EXPECT_EQ(access((directory.path() + "/saved.bin").c_str(), F_OK) == 0, row.result);
            if (row.result) {
                EXPECT_EQ(readFileBytes(directory.path() + "/saved.bin"), row.body);
            }
        }
    }
}

// Without a chunk the default procedure keeps what it held: an empty body is no body.
TEST(HttpResponse, TheDefaultProcedureKeepsTheEarlierBodyWhenNoBytesArrive)
{
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    EXPECT_TRUE(answeredInPair(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nabc"));
    // "xyz" lies past a zero length and is never read, so no data call happens and "abc" stays.
    EXPECT_TRUE(answeredInPair(client, "HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\nxyz"));
    EXPECT_EQ(responseBody(client), "abc");
    // The shutdown ends this to-the-end body at once, so again no bytes arrive and "abc" stays.
    EXPECT_TRUE(answeredInPair(client, "HTTP/1.1 200 OK\r\n\r\n"));
    EXPECT_EQ(responseBody(client), "abc");
}

// A body whose reading fails by a throw is only a part: none is kept, and saving it
// leaves the file as it was.
TEST(HttpResponse, AFailureInsideTheBodyLeavesNoBody)
{
    // Wraps the default procedure so that a throw can be raised in the middle of a body, once the
    // flag is set.
    struct Stopping : Util::HttpClient {
        Stopping()
            : Util::HttpClient(collectThenStop, nullptr)
        {
        }
        static void collectThenStop(Util::HttpClient* client, CuLong total, const unsigned char* data,
            CuLong length, void** accumulator)
        {
            // The default procedure takes the bytes before the throw, so the failure comes after
            // part of the body has been stored.
            defaultGetProc(client, total, data, length, accumulator);
            // Only data calls throw. The closing call, with null data, passes without one.
            if (data != nullptr && static_cast<Stopping*>(client)->stop)
                throw Util::BaseException(L"stop");
        }
        bool stop = false;
    } client;
    TemporaryDirectory directory;
    std::wstring saved = directory.widePath() + L"/saved.bin";
    // The file already holds "kept". Opening it with "wb" would truncate it, so its unchanged
    // content shows the failed save never opened it.
    writeFileBytes(directory.path() + "/saved.bin", "kept");
    EXPECT_TRUE(answeredInPair(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nold"));
    client.stop = true;
    // The procedure's exception leaves Transact with its own text, and "old" is dropped as well.
    EXPECT_EQ(thrownText([&] { answeredInPair(client, "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nnew"); }),
        L"stop");
    EXPECT_EQ(responseBody(client), "(none)");
    EXPECT_FALSE(client.SaveResponseBody(saved.c_str(), L"wb"));
    EXPECT_EQ(readFileBytes(directory.path() + "/saved.bin"), "kept");
}

// Reset releases the request side too; with false the dictionaries are gone, and a
// later Reset with true does not bring them back. The code is not touched.
TEST(HttpClientState, ResetAndResetResponseWithEachFlag)
{
    struct Row {
        const char* name;
        bool wholeClient;
        bool recreate;
        const char* nextRequest;
    };
    // Reset drops the request headers and body with the response. With false even the defaults are
    // gone, so the request line stands alone. ResetResponse keeps X-Mine and the 3-byte body,
    // which are sent again with Content-Length 3.
    const Row kRows[] = {
        { "Reset(true)", true, true, "GET / HTTP/1.1\r\nConnection: close\r\nHost: h:80\r\n\r\n" },
        { "Reset(false)", true, false, "GET / HTTP/1.1\r\n\r\n" },
        { "ResetResponse(true)", false, true,
            "GET / HTTP/1.1\r\nConnection: close\r\nContent-Length: 3\r\nHost: h:80\r\nX-Mine: "
            "1\r\n\r\nabc" },
        { "ResetResponse(false)", false, false,
            "GET / HTTP/1.1\r\nConnection: close\r\nContent-Length: 3\r\nHost: h:80\r\nX-Mine: "
            "1\r\n\r\nabc" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        client.SetRequestHeader(L"X-Mine", L"1");
        std::string requestBody = "abc";
        client.SetRequestBody(requestBody.data(), 3);
        ASSERT_TRUE(
            answeredInPair(client, "HTTP/1.1 200 OK\r\nServer: peer\r\nContent-Length: 4\r\n\r\nbody"));
        auto reset = [&](bool recreate) {
            if (row.wholeClient)
                client.Reset(recreate);
            else
                client.ResetResponse(recreate);
        };
        reset(row.recreate);
        EXPECT_EQ(client.GetResponseCode(), 200);
        // Set to -1 first, so the check below shows GetResponseBody writes 0 when no body is held.
        CuLong length = -1;
        EXPECT_EQ(client.GetResponseBody(&length), nullptr);
        EXPECT_EQ(length, 0);
        EXPECT_EQ(client.GetResponseHeaders() != nullptr, row.recreate);
        // The size is 0 for both rows, including the one where the dictionary is null.
        EXPECT_EQ(CuDictGetSize(client.GetResponseHeaders()), 0);

        // A fresh peer process answers the next exchange, whose body is framed by neither a length
        // nor chunks and so ends when the connection does.
        fixture::PythonPeer peer({ "http", fixture::toHex("HTTP/1.1 200 OK\r\nServer: peer\r\n\r\nnext") });
        {
            Util::BufferedSocket connection(L"127.0.0.1", peer.port, Util::TypeAscii, 16384);
            EXPECT_TRUE(client.Transact(connection, false, L"h", 80, L"/", 0));
        }
        EXPECT_EQ(peer.Received(), row.nextRequest);
        // The Server header is recorded only where a header dictionary exists, yet the body below
        // is kept either way.
        EXPECT_EQ(client.GetResponseHeader(L"Server") != nullptr, row.recreate);
        EXPECT_EQ(responseBody(client), "next");

        // A second reset, this time with true, is checked against the flag the row began with.
        reset(true);
        EXPECT_EQ(client.GetResponseHeaders() != nullptr, row.recreate);
        EXPECT_EQ(CuDictGetSize(client.GetResponseHeaders()), 0);
    }
}
