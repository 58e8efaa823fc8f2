// The body of an HTTP response: its framing from this response's headers, and its pieces
// by length, by chunks or up to the end of the connection.
#include "inet/internal/http_body.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/exceptions.h"
#include "core/wide_runtime.h"

namespace Util {

namespace {

    const CuLong kLineCapacity = 1024;
    const std::int64_t kToTheEnd = -1;

    bool isBlank(wchar_t c) { return c == L' ' || c == L'\t'; }

    int digitValue(wchar_t c, int base)
    {
        int value = -1;
        if (c >= L'0' && c <= L'9')
            value = c - L'0';
        else if (c >= L'a' && c <= L'f')
            value = c - L'a' + 10;
        else if (c >= L'A' && c <= L'F')
            value = c - L'A' + 10;
        return value < base ? value : -1;
    }

    // Digits of the base up to the end or to the first of the stop characters, blanks
    // allowed after them; -1 for anything else or a number above 2147483647.
    CuLong number(const wchar_t* text, int base, const wchar_t* stops)
    {
        std::uint64_t value = 0;
        const wchar_t* p = text;
        for (int digit; (digit = digitValue(*p, base)) >= 0; ++p) {
            value = value * static_cast<unsigned>(base) + static_cast<unsigned>(digit);
            if (value > static_cast<std::uint64_t>(INT32_MAX))
                return -1;
        }
        if (p == text)
            return -1;
        while (isBlank(*p))
            ++p;
        if (*p != 0 && std::wcschr(stops, *p) == nullptr)
            return -1;
        return static_cast<CuLong>(value);
    }

    // The final coding is the last of a comma-separated list.
    bool endsInChunked(const wchar_t* codings)
    {
        const wchar_t* last = std::wcsrchr(codings, L',');
        std::wstring coding(last == nullptr ? codings : last + 1);
        coding.erase(0, coding.find_first_not_of(L" \t"));
        coding.erase(coding.find_last_not_of(L" \t") + 1);
        return wcsicmp(coding.c_str(), L"chunked") == 0;
    }

    // Up to max bytes read into the room: what the buffer holds is copied there, and once
    // it is empty the socket is read straight into the room. NULL at the end.
    const unsigned char* pieceInRoom(BufferedSocket& in, CuLong max, CuLong& count, const HttpBodyRoom& room)
    {
        CuLong size = 0;
        unsigned char* space = room(max, size);
        if (in.UnreadCount() > 0) {
            const unsigned char* held = in.GetNextBytes(size, count);
            std::memcpy(space, held, static_cast<std::size_t>(count));
            return space;
        }
        count = in.Read(space, size);
        return count > 0 ? space : nullptr;
    }

    // Delivers n bytes, or all up to the end for kToTheEnd; the count delivered.
    std::int64_t deliverBytes(BufferedSocket& in, std::int64_t n,
        const std::function<void(const unsigned char*, CuLong)>& deliver, const HttpBodyRoom& room)
    {
        std::int64_t received = 0;
        CuLong count;
        while (n == kToTheEnd || received < n) {
            CuLong max = n == kToTheEnd ? INT32_MAX : static_cast<CuLong>(n - received);
            // Without a room the piece lies in the buffer, the byte that the line reader
            // pushed back after a lone CR first.
            const unsigned char* piece
                = room ? pieceInRoom(in, max, count, room) : in.GetNextBytes(max, count);
            if (piece == nullptr)
                break;
            received += count;
            deliver(piece, count);
        }
        return received;
    }

    // A whole line that fits the buffer; false at the end, at a NUL or when it is too long.
    bool readLine(BufferedSocket& in, wchar_t* line)
    {
        return in.ReadLine(line, kLineCapacity, nullptr) == 1;
    }

    // Chunks: a size line in hex (an extension after ';' is ignored), the data and a line
    // end; the size 0 ends them, then trailer lines up to an empty one.
    bool readChunks(BufferedSocket& in, const std::function<void(const unsigned char*, CuLong)>& deliver,
        const HttpBodyRoom& room)
    {
        wchar_t line[kLineCapacity];
        for (;;) {
            if (!readLine(in, line))
                return false;
            CuLong size = number(line, 16, L";");
            if (size < 0)
                return false;
            if (size == 0)
                break;
            if (deliverBytes(in, size, deliver, room) != size || !readLine(in, line) || line[0] != 0)
                return false;
        }
        do {
            if (!readLine(in, line))
                return false;
        } while (line[0] != 0);
        return true;
    }

} // namespace

void HttpBodyFraming::Note(const wchar_t* name, const wchar_t* value)
{
    if (wcsicmp(name, L"Content-Length") == 0) {
        length = number(value, 10, L"");
        malformedLength = length < 0;
    } else if (wcsicmp(name, L"Transfer-Encoding") == 0) {
        chunked = endsInChunked(value);
    }
}

bool ReadHttpBody(BufferedSocket& in, const HttpBodyFraming& framing,
    const std::function<void(const unsigned char* data, CuLong length)>& deliver, const HttpBodyRoom& room)
{
    // Lengths are 32-bit: past this a body's length would wrap, and a caller would save
    // the part it kept as if it were the whole.
    std::int64_t received = 0;
    std::function<void(const unsigned char*, CuLong)> counted
        = [&](const unsigned char* data, CuLong length) {
              received += length;
              if (received > INT32_MAX)
                  throw BaseException(L"HttpClient: the body is longer than 2147483647 bytes");
              deliver(data, length);
          };
    if (framing.Chunked())
        return readChunks(in, counted, room);
    if (framing.Length() >= 0)
        return deliverBytes(in, framing.Length(), counted, room) == framing.Length();
    deliverBytes(in, kToTheEnd, counted, room);
    return true;
}

} // namespace Util
