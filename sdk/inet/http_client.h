// The HTTP/1.1 client: one request per connection, directly or through a proxy, with
// Basic authorization; the response's code, reason phrase, headers and body.
#pragma once

#include <string>

#include "core/dictionary.h"
#include "net/buffered_socket.h"
#include "platform/long32.h"

namespace Util {

class HttpClient;
class HttpBodyFraming;

// The body procedure gets (client, total, data, length, accumulator) for each piece of a
// GET response's body: total is the announced length, -1 when there is none or the body
// is chunked; data are straight from the connection's buffer, valid for the call only.
// After the last piece it is called once more with data NULL and length 0, also when
// the body was cut off or the reading failed, so it can release what it gathered. A
// procedure may throw to end the transaction.
typedef void (*GetProc)(
    HttpClient* client, CuLong total, const unsigned char* data, CuLong length, void** accumulator);

namespace HttpHeader {
    extern const wchar_t* const Connection;
    extern const wchar_t* const Host;
    extern const wchar_t* const Authorization;
} // namespace HttpHeader

// Request headers and body persist across requests, the "Host" and "Connection" headers
// that a request adds included; response headers of one request stay until a later
// response sets the same names or ResetResponse clears them. Methods: 0 GET, 1 HEAD,
// 2 POST, 3 DELETE.
class HttpClient {
public:
    // A NULL procedure reads a GET response's body and drops it; defaultGetProc keeps it
    // as the response body. The user value is the accumulator until the first body.
    HttpClient(GetProc proc, void* user);
    // The first argument is kept and never read.
    HttpClient(CuLong unused, GetProc proc, void* user);
    virtual ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Release the headers and bodies (the response side only for ResetResponse); with
    // true, the header dictionaries that existed are replaced by empty ones.
    void Reset(bool recreate);
    void ResetResponse(bool recreate);

    void SetRequestHeader(const wchar_t* name, const wchar_t* value);
    // A copy of the bytes, sent after the headers; sets "Content-Length".
    void SetRequestBody(void* body, CuLong length);
    // User name and password each narrowed by the low byte of its characters.
    void SetBasicAuthorization(const wchar_t* user, const wchar_t* password);
    // Accepted and ignored: no proxy authorization is sent.
    void SetProxyAuthorization(const wchar_t* user, const wchar_t* password);
    // NULL for a method outside 0 to 3.
    const wchar_t* GetMethodAsText(CuLong method) const;

    // Each is true exactly when the response code is 200 and, for GET, the whole body
    // arrived. The headers of every response with a status line are read; the body only
    // for 200 and 302. A NULL host or path, an unknown method and a CR or LF in the host,
    // the path or a header are refused with a BaseException before anything is sent;
    // connection failures throw SocketException. Response header lines of more than
    // 262144 bytes in all, a body longer than 2147483647 bytes and no memory for the
    // body throw BaseException; a body that failed so, or was cut off, leaves no response
    // body, not even an earlier one.
    bool Transact(const wchar_t* host, CuLong port, const wchar_t* path, CuLong method);
    bool Transact(const wchar_t* proxyHost, CuLong proxyPort, const wchar_t* host, CuLong port,
        const wchar_t* path, CuLong method);
    // On a connection the caller opened and closes.
    bool Transact(BufferedSocket& connection, bool viaProxy, const wchar_t* host, CuLong port,
        const wchar_t* path, CuLong method);

    // -1 until a status line was read.
    CuLong GetResponseCode() const;
    // The reason phrase of RFC 2616 for the code; NULL for a code it does not name.
    const wchar_t* GetResponseCodeAsText() const;
    const wchar_t* GetResponseHeader(const wchar_t* name) const;
    // The client keeps the dictionary.
    CuDict* GetResponseHeaders() const;
    // NULL when there is none; the length (0 without a body) goes to length when given.
    const unsigned char* GetResponseBody(CuLong* length) const;
    // Writes the whole body with the fopen mode given; false without a body or when the
    // file cannot be written.
    bool SaveResponseBody(const wchar_t* path, const wchar_t* mode) const;

    // Collects the pieces of a body and makes them the response body at the last call;
    // throws BaseException when memory runs out.
    static void defaultGetProc(
        HttpClient* client, CuLong total, const unsigned char* data, CuLong length, void** accumulator);

private:
    void checkRequest(const wchar_t* host, const wchar_t* path, CuLong method) const;
    void writeRequest(BufferedSocket& connection, bool viaProxy, const std::wstring& hostAndPort,
        const wchar_t* path, CuLong method);
    bool readResponse(BufferedSocket& connection, CuLong method);
    // Hands the body to the procedure; false when it was cut off or malformed.
    bool readBody(BufferedSocket& connection, const HttpBodyFraming& framing);
    // Room for up to max bytes at the end of the default procedure's buffer, so that a
    // body is read straight into it; the procedure then finds each piece in place.
    static unsigned char* defaultRoom(CuLong total, CuLong max, CuLong& size, void** accumulator);

    CuDict* requestHeaders;
    unsigned char* requestBody;
    CuLong requestBodyLength;
    CuLong responseCode;
    CuDict* responseHeaders;
    unsigned char* responseBody;
    CuLong responseBodyLength;
    GetProc getProc;
    void* accumulator;
    CuLong unused;
};

} // namespace Util
