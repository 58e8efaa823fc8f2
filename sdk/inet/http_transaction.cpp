// One HTTP/1.1 exchange: the request line, headers and body written with CR LF line
// ends, then the status line, the response headers and, for GET, the body.
#include "inet/http_client.h"

#include <climits>
#include <cwchar>
#include <string>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/memory.h"
#include "inet/internal/http_body.h"
#include "inet/internal/wire_text.h"
#include "io/stream.h"

namespace Util {

namespace {

    // Each refill is one receive: a large body in 64 KiB pieces takes a quarter of the
    // receives that 16 KiB pieces would.
    const CuLong kBufferSize = 65536;
    // A line of the response keeps at most 1023 characters.
    const CuLong kLineCapacity = 1024;
    const CuLong kGet = 0;
    // Servers that parse strictly (lighttpd as shipped) answer a bare LF with 400.
    const wchar_t* const kLineEnd = L"\r\n";
    // The header lines of a response hold at most 256 KiB, line ends not counted, as
    // curl's bound is near that: otherwise a peer could fill memory with header lines.
    const CuLong kHeaderCapacity = 262144;

    // What the caller's headers would do to the request: a line end would start lines of
    // their own. The name is not shown when it is the culprit.
    struct HeaderCheck {
        bool nameHoldsLineEnd = false;
        std::wstring valueHoldsLineEnd;
    };

    void checkHeader(const wchar_t* name, const wchar_t* value, void* user)
    {
        HeaderCheck& check = *static_cast<HeaderCheck*>(user);
        if (CuHasLineEnd(name))
            check.nameHoldsLineEnd = true;
        else if (CuHasLineEnd(value) && check.valueHoldsLineEnd.empty())
            check.valueHoldsLineEnd = name;
    }

    // Written piece by piece: a formatted line would be cut at the formatter's limit.
    void sendHeader(const wchar_t* name, const wchar_t* value, void* user)
    {
        StreamBuffer& out = *static_cast<StreamBuffer*>(user);
        out.Write(name);
        out.Write(L": ");
        out.WriteLine(value, kLineEnd);
    }

    CuLong clamped(long value)
    {
        return static_cast<CuLong>(value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : value);
    }

    // "HTTP/" major "." minor, then the code, each a decimal number as "%d" scans it.
    bool statusCode(const wchar_t* line, CuLong& code)
    {
        if (std::wcsncmp(line, L"HTTP/", 5) != 0)
            return false;
        wchar_t* end = nullptr;
        const wchar_t* p = line + 5;
        std::wcstol(p, &end, 10);
        if (end == p || *end != L'.')
            return false;
        p = end + 1;
        std::wcstol(p, &end, 10);
        if (end == p)
            return false;
        p = end;
        long value = std::wcstol(p, &end, 10);
        if (end == p)
            return false;
        code = clamped(value);
        return true;
    }

} // namespace

bool HttpClient::Transact(const wchar_t* host, CuLong port, const wchar_t* path, CuLong method)
{
    checkRequest(host, path, method);
    BufferedSocket connection(host, port, TypeAscii, kBufferSize);
    return Transact(connection, false, host, port, path, method);
}

bool HttpClient::Transact(const wchar_t* proxyHost, CuLong proxyPort, const wchar_t* host, CuLong port,
    const wchar_t* path, CuLong method)
{
    checkRequest(host, path, method);
    BufferedSocket connection(proxyHost, proxyPort, TypeAscii, kBufferSize);
    return Transact(connection, true, host, port, path, method);
}

bool HttpClient::Transact(BufferedSocket& connection, bool viaProxy, const wchar_t* host, CuLong port,
    const wchar_t* path, CuLong method)
{
    checkRequest(host, path, method);
    responseCode = -1;
    std::wstring hostAndPort;
    CuSPrintf(hostAndPort, L"%ls:%d", host, static_cast<int>(port));
    if (CuDictGet(requestHeaders, HttpHeader::Host) == nullptr)
        SetRequestHeader(HttpHeader::Host, hostAndPort.c_str());
    if (CuDictGet(requestHeaders, HttpHeader::Connection) == nullptr)
        SetRequestHeader(HttpHeader::Connection, L"close");
    writeRequest(connection, viaProxy, hostAndPort, path, method);
    return readResponse(connection, method);
}

void HttpClient::checkRequest(const wchar_t* host, const wchar_t* path, CuLong method) const
{
    if (host == nullptr)
        throw BaseException(L"HttpClient: a request needs a host");
    if (path == nullptr)
        throw BaseException(L"HttpClient: a request needs a path");
    if (GetMethodAsText(method) == nullptr)
        throw BaseException(L"HttpClient: unknown method %d", static_cast<int>(method));
    if (CuHasLineEnd(host))
        throw BaseException(L"HttpClient: the host holds a line end");
    if (CuHasLineEnd(path))
        throw BaseException(L"HttpClient: the path holds a line end");
    HeaderCheck check;
    CuDictEnumerate(requestHeaders, checkHeader, &check);
    if (check.nameHoldsLineEnd)
        throw BaseException(L"HttpClient: a request header name holds a line end");
    if (!check.valueHoldsLineEnd.empty())
        throw BaseException(
            L"HttpClient: the request header %ls holds a line end", check.valueHoldsLineEnd.c_str());
}

void HttpClient::writeRequest(BufferedSocket& connection, bool viaProxy, const std::wstring& hostAndPort,
    const wchar_t* path, CuLong method)
{
    connection.Write(GetMethodAsText(method));
    connection.Write(L" ");
    if (viaProxy) {
        connection.Write(L"http://");
        connection.Write(hostAndPort.c_str());
    }
    if (path[0] != L'/')
        connection.Write(L"/");
    connection.Write(path);
    connection.WriteLine(L" HTTP/1.1", kLineEnd);
    CuDictEnumerate(requestHeaders, sendHeader, static_cast<StreamBuffer*>(&connection));
    connection.WriteLine(L"", kLineEnd);
    if (requestBody != nullptr)
        connection.WriteBinary(requestBody, requestBodyLength);
    connection.Flush();
}

bool HttpClient::readResponse(BufferedSocket& connection, CuLong method)
{
    wchar_t line[kLineCapacity];
    CuLong code;
    if (connection.ReadLine(line, kLineCapacity, nullptr) != 1 || !statusCode(line, code))
        return false;
    responseCode = code;
    // The framing comes from this response alone: the dictionary still holds the headers
    // of earlier responses.
    HttpBodyFraming framing;
    CuLong headerLength = 0;
    for (;;) {
        // A header block cut off, or a line too long for the buffer, is no response.
        if (connection.ReadLine(line, kLineCapacity, nullptr) != 1)
            return false;
        if (line[0] == 0)
            break;
        headerLength += static_cast<CuLong>(std::wcslen(line));
        if (headerLength > kHeaderCapacity)
            throw BaseException(L"HttpClient: the response header is longer than %d bytes",
                static_cast<int>(kHeaderCapacity));
        wchar_t* colon = std::wcschr(line, L':');
        if (colon == nullptr)
            continue;
        *colon = 0;
        wchar_t* value = colon + 1;
        while (*value == L' ' || *value == L'\t')
            ++value;
        CuDictSet(responseHeaders, line, value);
        framing.Note(line, value);
    }
    if (code != 200 && code != 302)
        return false;
    if (method != kGet)
        return code == 200;
    if (framing.MalformedLength())
        return false;
    return readBody(connection, framing) && code == 200;
}

bool HttpClient::readBody(BufferedSocket& connection, const HttpBodyFraming& framing)
{
    CuLong total = framing.Length();
    accumulator = nullptr;
    // The default procedure's body is read straight into its buffer: the same bytes,
    // without a copy through the connection's buffer.
    HttpBodyRoom room;
    if (getProc == defaultGetProc)
        room = [&](CuLong max, CuLong& size) { return defaultRoom(total, max, size, &accumulator); };
    // A body cut off or failed is only a part, and an earlier body is not this one: a
    // caller saving either would take it for the whole.
    auto finish = [&](bool whole) {
        if (getProc != nullptr)
            getProc(this, total, nullptr, 0, &accumulator);
        if (!whole)
            CuFreeZ(&responseBody);
    };
    bool complete;
    try {
        complete = ReadHttpBody(
            connection, framing,
            [&](const unsigned char* data, CuLong length) {
                if (getProc != nullptr)
                    getProc(this, total, data, length, &accumulator);
            },
            room);
    } catch (...) {
        finish(false);
        throw;
    }
    finish(complete);
    return complete;
}

} // namespace Util
