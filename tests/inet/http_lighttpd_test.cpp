// The HTTP client against lighttpd as shipped, whose request parsing is strict: lines
// must end in CR LF. Files byte for byte, HEAD, and the server's own 301 and 404 with
// their headers.
#include "inet/http_client.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "net/buffered_socket.h"
#include "support/lighttpd_server.h"
#include "support/messages.h"
#include "support/response_body.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::LighttpdServer;
using fixture::readFileBytes;
using fixture::responseBody;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

// lighttpd serving a small file, a large one and a folder.
struct Site {
    // directory is declared before server, so it is constructed first and is ready when the server
    // is given it; swapping the members would break that.
    Site()
        : server(directory)
    {
        writeFileBytes(server.HtmlFolder() + "/small.txt", "a small file\n");
        // 3 << 20 is 3145728 bytes.
        writeFileBytes(server.HtmlFolder() + "/large.bin", fixture::rawBytes(std::size_t(3) << 20));
        std::filesystem::create_directories(server.HtmlFolder() + "/folder");
    }

    TemporaryDirectory directory;
    LighttpdServer server;
};

} // namespace

TEST(HttpLighttpd, TheServerRefusesLinesEndingInLfAlone)
{
    Site site;
    Util::BufferedSocket connection(L"127.0.0.1", site.server.Port(), Util::TypeAscii, 16384);
    // Every line, including the blank one, ends in a bare LF.
    connection.Write(L"GET /small.txt HTTP/1.1\nHost: 127.0.0.1\nConnection: close\n\n");
    connection.Flush();
    std::wstring statusLine;
    ASSERT_EQ(connection.ReadLine(statusLine, nullptr), 1);
    // In "HTTP/1.1 400 ..." the space before the code is at index 8, so find returns 8 only when
    // the status is 400.
    EXPECT_EQ(statusLine.find(L" 400 "), 8u) << std::string(statusLine.begin(), statusLine.end());
}

TEST(HttpLighttpd, GetAndHeadAreAccepted)
{
    Site site;
    for (const char* name : { "small.txt", "large.bin" }) {
        SCOPED_TRACE(name);
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        // Builds the wide path by copying each char of the name.
        std::wstring path = L"/" + std::wstring(name, name + std::char_traits<char>::length(name));
        // A last argument of 0 makes this a GET; the HEAD request below passes 1.
        EXPECT_TRUE(client.Transact(L"127.0.0.1", site.server.Port(), path.c_str(), 0));
        EXPECT_EQ(client.GetResponseCode(), 200);
        EXPECT_TRUE(responseBody(client) == readFileBytes(site.server.HtmlFolder() + "/" + name));
    }
    Util::HttpClient head(Util::HttpClient::defaultGetProc, nullptr);
    EXPECT_TRUE(head.Transact(L"127.0.0.1", site.server.Port(), L"/small.txt", 1));
    // "a small file\n" is 13 bytes, so HEAD reports the file's real length.
    EXPECT_STREQ(head.GetResponseHeader(L"Content-Length"), L"13");
    // "(none)" is what responseBody gives when the client kept no body.
    EXPECT_EQ(responseBody(head), "(none)");
}

// lighttpd redirects a folder named without its "/" with 301.
TEST(HttpLighttpd, ARedirectAndAMissingFileHaveTheirHeadersRead)
{
    Site site;
    struct Row {
        const wchar_t* path;
        CuLong code;
        const wchar_t* phrase;
        const wchar_t* header;
        const wchar_t* value;
    };
    const Row kRows[] = {
        { L"/folder", 301, L"Moved Permanently", L"Location", L"/folder/" },
        { L"/missing.txt", 404, L"Not Found", L"Server", L"lighttpd/" },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.path)));
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        // Transact returns false for the 301 and the 404, yet the status and headers are still
        // read.
        EXPECT_FALSE(client.Transact(L"127.0.0.1", site.server.Port(), row.path, 0));
        EXPECT_EQ(client.GetResponseCode(), row.code);
        EXPECT_STREQ(client.GetResponseCodeAsText(), row.phrase);
        ASSERT_NE(client.GetResponseHeader(row.header), nullptr);
        // rfind with position 0 is a prefix test, so a Server value with anything after
        // "lighttpd/" passes.
        EXPECT_EQ(std::wstring(client.GetResponseHeader(row.header)).rfind(row.value, 0), 0u);
        EXPECT_EQ(responseBody(client), "(none)");
    }
}
