// The HTTP client's state: request headers and body, Basic authorization, the response's
// headers and body, and the procedure that collects a body.
#include "inet/http_client.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/formatted_output.h"
#include "core/memory.h"
#include "core/owned_buffer.h"
#include "core/singly_linked_list.h"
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

    // One piece of a body as the default procedure keeps it until the last call.
    struct Piece {
        unsigned char* data;
        CuLong length;
    };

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

void HttpClient::SetRequestHeader(const wchar_t* name, const wchar_t* value) { CuDictSet(requestHeaders, name, value); }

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

const wchar_t* HttpClient::GetResponseHeader(const wchar_t* name) const { return CuDictGet(responseHeaders, name); }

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

void HttpClient::defaultGetProc(HttpClient* client, CuLong, const unsigned char* data, CuLong length, void** accumulator)
{
    CuSList* pieces = static_cast<CuSList*>(*accumulator);
    if (data != nullptr) {
        if (pieces == nullptr)
            *accumulator = pieces = CuSListNew();
        Piece* piece = pieces == nullptr ? nullptr : static_cast<Piece*>(CuMalloc(sizeof(Piece)));
        if (piece == nullptr)
            return;
        piece->data = static_cast<unsigned char*>(CuClone(data, static_cast<std::size_t>(length)));
        piece->length = length;
        if (piece->data == nullptr) {
            CuFree(piece);
            return;
        }
        CuSListAppend(pieces, piece);
        CuSListNode* last = CuSListGetLast(pieces);
        if (last == nullptr || last->data != piece) {
            CuFree(piece->data);
            CuFree(piece);
        }
        return;
    }
    if (pieces == nullptr)
        return;
    std::size_t total = 0;
    for (CuSListNode* node = CuSListGetFirst(pieces); node != nullptr; node = node->next)
        total += static_cast<std::size_t>(static_cast<Piece*>(node->data)->length);
    CuFreeZ(&client->responseBody);
    client->responseBody = static_cast<unsigned char*>(CuMalloc(total == 0 ? 1 : total));
    client->responseBodyLength = client->responseBody == nullptr ? 0 : static_cast<CuLong>(total);
    std::size_t offset = 0;
    for (CuSListNode* node = CuSListGetFirst(pieces); node != nullptr; node = node->next) {
        Piece* piece = static_cast<Piece*>(node->data);
        if (client->responseBody != nullptr)
            std::memcpy(client->responseBody + offset, piece->data, static_cast<std::size_t>(piece->length));
        offset += static_cast<std::size_t>(piece->length);
        CuFree(piece->data);
        CuFree(piece);
    }
    CuSListKill(pieces, nullptr);
    *accumulator = nullptr;
}

} // namespace Util
