// The HTTP client's state: request headers and body, Basic authorization, the response's
// headers and body, and the procedure that collects a body.
#include "inet/http_client.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

#include "core/blob.h"
#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/text_conversion.h"
#include "core/wide_runtime.h"
#include "text/base64.h"

namespace Util {

namespace HttpHeader {
    const wchar_t* const Connection = L"Connection";
    const wchar_t* const Host = L"Host";
    const wchar_t* const Authorization = L"Authorization";
} // namespace HttpHeader

namespace {

    const wchar_t* const kMethods[] = { L"GET", L"HEAD", L"POST", L"DELETE" };

    // What a body of unknown length gets first: a few reads' worth.
    const CuULong kFirstCapacity = 65536;

    // The default procedure's buffer, made at its first piece.
    Blob& collectedBody(CuLong total, void** accumulator)
    {
        Blob* collected = static_cast<Blob*>(*accumulator);
        if (collected == nullptr) {
            collected = new (std::nothrow) Blob(total > 0 ? static_cast<CuULong>(total) : kFirstCapacity);
            if (collected == nullptr)
                throw BaseException(L"HttpClient: no memory for a body");
            *accumulator = collected;
        }
        return *collected;
    }

    // Grows the buffer by n bytes, copying data there when given; without memory the buffer
    // is dropped and the failure thrown.
    void grow(
        Blob& collected, CuLong total, CuULong held, CuULong n, void** accumulator, const unsigned char* data)
    {
        try {
            if (data != nullptr)
                collected.Write(data, held, n);
            else
                collected.SetLength(held + n);
        } catch (const BaseException&) {
            delete &collected;
            *accumulator = nullptr;
            CuULong wanted = total > 0 ? static_cast<CuULong>(total) : held + n;
            throw BaseException(
                L"HttpClient: no memory for a body of %u bytes", static_cast<unsigned>(wanted));
        }
    }

    void replaceDictionary(CuDict*& dict, bool recreate)
    {
        if (dict == nullptr)
            return;
        CuDictKill(dict);
        dict = recreate ? CuDictNew(1) : nullptr;
    }

    // The bytes of a narrowed text; NULL gives the empty text.
    std::string narrowed(const wchar_t* text)
    {
        CuOwned<char> bytes(CuStrDup8(text));
        return bytes == nullptr ? std::string() : std::string(bytes.get());
    }

} // namespace

HttpClient::HttpClient(GetProc proc, void* user)
    : HttpClient(1, proc, user)
{
}

HttpClient::HttpClient(CuLong unused, GetProc proc, void* user)
    : requestHeaders(CuDictNew(1))
    , requestBody(nullptr)
    , requestBodyLength(0)
    , responseCode(-1)
    , responseHeaders(CuDictNew(1))
    , responseBody(nullptr)
    , responseBodyLength(0)
    , getProc(proc)
    , accumulator(user)
    , unused(unused)
{
}

HttpClient::~HttpClient() { Reset(false); }

void HttpClient::Reset(bool recreate)
{
    replaceDictionary(requestHeaders, recreate);
    CuFreeZ(&requestBody);
    ResetResponse(recreate);
}

void HttpClient::ResetResponse(bool recreate)
{
    CuFreeZ(&responseBody);
    replaceDictionary(responseHeaders, recreate);
}

void HttpClient::SetRequestHeader(const wchar_t* name, const wchar_t* value)
{
    CuDictSet(requestHeaders, name, value);
}

// A NULL body or a length below 1 is an empty body.
void HttpClient::SetRequestBody(void* body, CuLong length)
{
    CuFreeZ(&requestBody);
    requestBodyLength = 0;
    if (body != nullptr && length > 0) {
        requestBody = static_cast<unsigned char*>(CuClone(body, static_cast<std::size_t>(length)));
        if (requestBody != nullptr)
            requestBodyLength = length;
    }
    CuDictSetS32(requestHeaders, L"Content-Length", requestBodyLength);
}

void HttpClient::SetBasicAuthorization(const wchar_t* user, const wchar_t* password)
{
    std::string credentials = narrowed(user) + ":" + narrowed(password);
    CuLong length = CuBase64EncodedLength(static_cast<CuLong>(credentials.size()));
    if (length < 0)
        return;
    std::string encoded(static_cast<std::size_t>(length) + 1, '\0');
    CuBase64Encode(reinterpret_cast<const unsigned char*>(credentials.data()),
        static_cast<CuLong>(credentials.size()), encoded.data());
    CuOwned<wchar_t> widened(CuStrDup16(encoded.c_str(), 1));
    if (widened == nullptr)
        return;
    SetRequestHeader(HttpHeader::Authorization, (std::wstring(L"Basic ") + widened.get()).c_str());
}

void HttpClient::SetProxyAuthorization(const wchar_t*, const wchar_t*) { }

const wchar_t* HttpClient::GetMethodAsText(CuLong method) const
{
    return method >= 0 && method < 4 ? kMethods[method] : nullptr;
}

CuLong HttpClient::GetResponseCode() const { return responseCode; }

const wchar_t* HttpClient::GetResponseHeader(const wchar_t* name) const
{
    return CuDictGet(responseHeaders, name);
}

CuDict* HttpClient::GetResponseHeaders() const { return responseHeaders; }

const unsigned char* HttpClient::GetResponseBody(CuLong* length) const
{
    if (length != nullptr)
        *length = responseBody == nullptr ? 0 : responseBodyLength;
    return responseBody;
}

// The file counts as written only once it is closed: stdio writes the bytes at fclose.
bool HttpClient::SaveResponseBody(const wchar_t* path, const wchar_t* mode) const
{
    if (responseBody == nullptr || responseBodyLength == 0)
        return false;
    FILE* file = wfopen(path, mode);
    if (file == nullptr)
        return false;
    bool written = std::fwrite(responseBody, static_cast<std::size_t>(responseBodyLength), 1, file) == 1;
    return std::fclose(file) == 0 && written;
}

// One buffer, sized from the announced length or grown by doubling (glibc moves a large
// block with mremap, without copying), taken over as the response body at the last
// call: a body costs about its own size, however finely it arrives. Running out of
// memory throws, with nothing kept.
void HttpClient::defaultGetProc(
    HttpClient* client, CuLong total, const unsigned char* data, CuLong length, void** accumulator)
{
    if (data != nullptr) {
        Blob& collected = collectedBody(total, accumulator);
        CuULong held = collected.GetLength();
        // A piece read into the room that defaultRoom gave is in place already.
        if (data == static_cast<unsigned char*>(collected.GetPointer()) + held)
            collected.SetLength(held + static_cast<CuULong>(length));
        else
            grow(collected, total, held, static_cast<CuULong>(length), accumulator, data);
        return;
    }
    // Room given for bytes that never came is no piece: without one the body stays.
    Blob* collected = static_cast<Blob*>(*accumulator);
    *accumulator = nullptr;
    if (collected == nullptr || collected->GetLength() == 0) {
        delete collected;
        return;
    }
    CuFreeZ(&client->responseBody);
    client->responseBodyLength = static_cast<CuLong>(collected->GetLength());
    client->responseBody = static_cast<unsigned char*>(collected->Release());
    delete collected;
}

unsigned char* HttpClient::defaultRoom(CuLong total, CuLong max, CuLong& size, void** accumulator)
{
    Blob& collected = collectedBody(total, accumulator);
    CuULong held = collected.GetLength();
    // Without a length, each read may fill as much as was held: the buffer doubles. It
    // never needs more than one byte past the longest body, which the reader refuses.
    CuULong wanted = total > 0 ? static_cast<CuULong>(total) - held : std::max(held, kFirstCapacity);
    wanted = std::min({ wanted, static_cast<CuULong>(max), static_cast<CuULong>(INT32_MAX) + 1 - held });
    grow(collected, total, held, wanted, accumulator, nullptr);
    collected.SetLength(held);
    size = static_cast<CuLong>(wanted);
    return static_cast<unsigned char*>(collected.GetPointer()) + held;
}

} // namespace Util
