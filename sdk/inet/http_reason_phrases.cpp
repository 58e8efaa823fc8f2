// The reason phrases of the HTTP/1.1 status codes, as RFC 2616 (section 6.1.1) writes them.
#include "inet/http_client.h"

namespace Util {

namespace {

    // Each code appears once, so the first match is the only match, and the ascending order is for
    // reading only because the lookup scans every entry. Codes left out, such as 306, have no
    // phrase.
    const struct {
        // Compared with responseCode, which stays -1 until a status line was read, so no entry
        // matches before then.
        CuLong code;
        const wchar_t* phrase;
    } kReasonPhrases[] = {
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

} // namespace

// The lookup is a linear scan of the table. The phrase is a string literal, so the pointer stays
// valid for the whole program. For example, responseCode 302 gives "Found".
const wchar_t* HttpClient::GetResponseCodeAsText() const
{
    for (const auto& entry : kReasonPhrases) {
        if (entry.code == responseCode)
            return entry.phrase;
    }
    // This is reached for -1, for 306 and for any other code missing from the table.
    return nullptr;
}

} // namespace Util
