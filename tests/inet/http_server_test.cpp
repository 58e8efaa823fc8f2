// The HTTP client against a real nginx on a loopback port: static files byte for byte,
// HEAD, the server's own failures and redirects with their headers, Basic authorization
// and a proxy.
#include "inet/http_client.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <random>
#include <string>

#include "core/exceptions.h"
#include "support/nginx_server.h"
#include "support/response_body.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"

namespace {

using fixture::NginxServer;
using fixture::readFileBytes;
using fixture::responseBody;
using fixture::TemporaryDirectory;
using fixture::writeFileBytes;

const char* const kLocations = "    location = /moved { return 302 /small.txt; }\n"
                               "    location /private/ {\n"
                               "      auth_basic \"kit\";\n"
                               "      auth_basic_user_file htpasswd;\n"
                               "      alias html/;\n"
                               "    }\n"
                               "    location /via/ {\n"
                               "      proxy_pass http://127.0.0.1:@PORT@/;\n"
                               "      add_header X-Proxied-By kit-test;\n"
                               "    }\n"
                               "    location = /form { return 200 \"posted\"; }\n";

// nginx serving html/ with the files of the tests.
struct Site {
    // Site's members are built in declaration order, so `directory` exists before `server` is
    // built on it; moving `server` above `directory` would hand the server an unbuilt directory.
    Site()
        : server(directory, kLocations)
    {
        // The user `reader` with the plain-text password `open sesame` is what /private/ checks;
        // BasicAuthorizationOpensAProtectedLocation logs in with exactly these.
        writeFileBytes(directory.path() + "/htpasswd", "reader:{PLAIN}open sesame\n");
        // An empty file checks that a zero-length body is read as no body at all.
        writeFileBytes(server.HtmlFolder() + "/empty.txt", "");
        // These 13 bytes, counting the newline, are the Content-Length that HeadAndPostReadNoBody
        // expects.
        writeFileBytes(server.HtmlFolder() + "/small.txt", "a small file\n");
        // A directory asked for without its trailing slash makes nginx answer 301 to the slashed
        // path.
        std::filesystem::create_directories(server.HtmlFolder() + "/folder");
        // A fixed seed gives the same 5 MiB (5 << 20 bytes) on every run; each byte is the low 8
        // bits of one generator output, so all byte values occur.
        std::mt19937 generator(5);
        std::string large(std::size_t(5) << 20, '\0');
        for (char& byte : large)
            byte = static_cast<char>(generator());
        writeFileBytes(server.HtmlFolder() + "/large.bin", large);
    }

    // Reads back what the constructor wrote, so each test compares the body against the file as it
    // lies on disk.
    std::string html(const std::string& name) const
    {
        return readFileBytes(server.HtmlFolder() + "/" + name);
    }
    int port() const { return server.Port(); }

    TemporaryDirectory directory;
    NginxServer server;
};

} // namespace

TEST(HttpServer, GetFetchesStaticFilesByteForByte)
{
    Site site;
    for (const char* name : { "small.txt", "large.bin", "empty.txt" }) {
        SCOPED_TRACE(name);
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        // A byte-by-byte widening, which holds only because the names are ASCII.
        std::wstring path = L"/" + std::wstring(name, name + std::strlen(name));
        // The last argument picks the method: 0 here, 1 for HEAD and 2 for POST in
        // HeadAndPostReadNoBody.
        EXPECT_TRUE(client.Transact(L"127.0.0.1", site.port(), path.c_str(), 0));
        EXPECT_EQ(client.GetResponseCode(), 200);
        EXPECT_STREQ(client.GetResponseCodeAsText(), L"OK");
        // An empty body leaves none.
        std::string expected = site.html(name).empty() ? "(none)" : site.html(name);
        // EXPECT_TRUE on == is used instead of EXPECT_EQ, so a mismatch does not print 5 MiB of
        // bytes.
        EXPECT_TRUE(responseBody(client) == expected);
        // The header is asked for in lower case here and in mixed case in the HEAD test; both must
        // find nginx's Content-Length.
        EXPECT_EQ(std::stol(client.GetResponseHeader(L"content-length")),
            static_cast<long>(site.html(name).size()));
    }
}

TEST(HttpServer, SaveResponseBodyWritesTheWholeBody)
{
    Site site;
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    std::wstring saved = site.directory.widePath() + L"/saved.bin";
    // Before any transaction there is no body to save, so the call fails and creates no file.
    EXPECT_FALSE(client.SaveResponseBody(saved.c_str(), L"wb"));
    EXPECT_FALSE(std::filesystem::exists(site.directory.path() + "/saved.bin"));
    // The path has no leading slash, and the transaction must still succeed.
    ASSERT_TRUE(client.Transact(L"127.0.0.1", site.port(), L"large.bin", 0));
    EXPECT_TRUE(client.SaveResponseBody(saved.c_str(), L"wb"));
    EXPECT_TRUE(readFileBytes(site.directory.path() + "/saved.bin") == site.html("large.bin"));
    // Opening a file under a folder that does not exist fails, and the call reports it as false.
    EXPECT_FALSE(client.SaveResponseBody((site.directory.widePath() + L"/no/such/folder").c_str(), L"wb"));
}

TEST(HttpServer, HeadAndPostReadNoBody)
{
    Site site;
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    // With HEAD the headers still carry the file's length, but no body is read.
    EXPECT_TRUE(client.Transact(L"127.0.0.1", site.port(), L"/small.txt", 1));
    EXPECT_STREQ(client.GetResponseHeader(L"Content-Length"), L"13");
    EXPECT_EQ(client.GetResponseBody(nullptr), nullptr);

    std::string form = "name=value";
    // The request body is set before the POST that sends it; nginx answers /form with text, yet no
    // body is expected to be kept.
    client.SetRequestBody(form.data(), static_cast<CuLong>(form.size()));
    EXPECT_TRUE(client.Transact(L"127.0.0.1", site.port(), L"/form", 2));
    EXPECT_EQ(client.GetResponseBody(nullptr), nullptr);
}

// The server's own failures and redirects: each has its headers read, and only 302 its
// body too.
TEST(HttpServer, FailuresAndRedirectsHaveTheirCodesAndHeaders)
{
    Site site;
    // nginx sends an absolute Location, so the expected values are built on this scheme, host and
    // port.
    std::wstring origin = L"http://127.0.0.1:" + std::to_wstring(site.port());
    struct Row {
        const wchar_t* path;
        CuLong code;
        const wchar_t* phrase;
        const wchar_t* header;
        std::wstring value;
        bool bodyRead;
    };
    const Row kRows[] = {
        { L"/missing.txt", 404, L"Not Found", L"Server", L"nginx", false },
        { L"/folder", 301, L"Moved Permanently", L"Location", origin + L"/folder/", false },
        { L"/moved", 302, L"Found", L"Location", origin + L"/small.txt", true },
        { L"/private/small.txt", 401, L"Unauthorized", L"WWW-Authenticate", L"Basic realm=\"kit\"", false },
    };
    for (const Row& row : kRows) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(row.path)));
        Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
        // Every status in the table, the redirects included, makes Transact return false; the 302
        // row's code shows the redirect is not followed.
        EXPECT_FALSE(client.Transact(L"127.0.0.1", site.port(), row.path, 0));
        EXPECT_EQ(client.GetResponseCode(), row.code);
        EXPECT_STREQ(client.GetResponseCodeAsText(), row.phrase);
        ASSERT_NE(client.GetResponseHeader(row.header), nullptr);
        // The server's name goes on with its version.
        EXPECT_EQ(std::wstring(client.GetResponseHeader(row.header)).rfind(row.value, 0), 0u)
            << testing::PrintToString(std::wstring(client.GetResponseHeader(row.header)));
        // nginx's own pages name their status, for example "404" in the 404 page, so finding the
        // code in the body shows whether a body was read.
        EXPECT_EQ(responseBody(client).find(std::to_string(row.code)) != std::string::npos, row.bodyRead);
    }
}

TEST(HttpServer, BasicAuthorizationOpensAProtectedLocation)
{
    Site site;
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    EXPECT_FALSE(client.Transact(L"127.0.0.1", site.port(), L"/private/small.txt", 0));
    EXPECT_EQ(client.GetResponseCode(), 401);
    EXPECT_STREQ(client.GetResponseCodeAsText(), L"Unauthorized");

    // A wrong password is refused with the same 401 as no credentials at all.
    client.SetBasicAuthorization(L"reader", L"wrong");
    EXPECT_FALSE(client.Transact(L"127.0.0.1", site.port(), L"/private/small.txt", 0));
    EXPECT_EQ(client.GetResponseCode(), 401);

    client.SetBasicAuthorization(L"reader", L"open sesame");
    EXPECT_TRUE(client.Transact(L"127.0.0.1", site.port(), L"/private/small.txt", 0));
    EXPECT_EQ(responseBody(client), "a small file\n");
}

TEST(HttpServer, ARequestThroughAProxyNamesTheWholeUrl)
{
    Site site;
    Util::HttpClient client(Util::HttpClient::defaultGetProc, nullptr);
    // This overload takes the proxy's host and port before the target's; here both are this nginx,
    // and the request names the whole URL.
    EXPECT_TRUE(client.Transact(L"127.0.0.1", site.port(), L"127.0.0.1", site.port(), L"via/small.txt", 0));
    // Only the /via/ location adds this header, so it shows the request went through that
    // location.
    EXPECT_STREQ(client.GetResponseHeader(L"X-Proxied-By"), L"kit-test");
    EXPECT_EQ(responseBody(client), "a small file\n");
}

TEST(HttpServer, AFailingConnectThrows)
{
    // No callbacks are needed, since the connect is expected to fail before any data arrives.
    Util::HttpClient client(nullptr, nullptr);
    int port = fixture::freePort();
    // The connect to a port with nothing listening throws; Transact does not return false in this
    // case.
    EXPECT_THROW(client.Transact(L"127.0.0.1", port, L"/", 0), Util::SocketException);
}
