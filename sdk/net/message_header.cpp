// The header line of a message: the checks of a reader, and the command and the
// command's version that it names.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cwchar>

#include "core/exceptions.h"
#include "net/internal/message_format.h"
#include "net/message.h"

namespace Util {

namespace {

    bool isHeaderSpace(wchar_t c)
    {
        return c == L' ' || c == L'\t' || c == L'\n' || c == L'\v' || c == L'\f' || c == L'\r';
    }

    // The integer part and the first digit after the point. The digit is read from the
    // shortest text that gives the number back, as a binary double holds 1.2 as
    // 1.1999...; negative numbers give 0.0, and the major version stops at 32 bits.
    void splitVersion(double version, CuULong& major, CuULong& minor)
    {
        major = 0;
        minor = 0;
        if (!(version >= 0))
            return;
        major = version >= 4294967295.0 ? UINT32_MAX : static_cast<CuULong>(version);
        char digits[400];
        auto [end, failure]
            = std::to_chars(digits, digits + sizeof digits, version, std::chars_format::fixed);
        if (failure != std::errc())
            return;
        const char* point = std::find(digits, end, '.');
        if (point != end && point + 1 != end)
            minor = static_cast<CuULong>(point[1] - '0');
    }

} // namespace

void Message::CheckMessageHeader(
    const std::wstring& line, std::wstring& command, CuULong& major, CuULong& minor)
{
    if (line.size() < 4 || line.compare(0, 4, L"QMSG") != 0)
        throw MessageException(L"Illegal Message");
    const wchar_t* start = line.c_str() + 4;
    wchar_t* end = nullptr;
    double protocol = std::wcstod(start, &end);
    if (end == start)
        throw MessageException(L"Missing Message version");
    if (std::trunc(protocol) != kProtocolMajorVersion)
        throw MessageException(
            L"Illegal message version %0.1f (expecting %d.x)", protocol, kProtocolMajorVersion);

    const wchar_t* p = end;
    while (isHeaderSpace(*p))
        ++p;
    const wchar_t* commandStart = p;
    while (*p != 0 && !isHeaderSpace(*p))
        ++p;
    command.assign(commandStart, p);
    if (*p != 0)
        ++p;
    splitVersion(std::wcstod(p, nullptr), major, minor);
}

} // namespace Util
