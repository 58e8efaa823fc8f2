// What the writers and readers of messages share of the wire format.
#include "net/internal/message_format.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/exceptions.h"
#include "core/formatted_output.h"
#include "io/stream_buffer.h"
#include "net/internal/message_utf8.h"

namespace Util {

namespace {

    // Throws BaseException, with failure formatted around text, when text is empty and may not be,
    // or when it holds any character of forbidden.
    void checkLineText(const wchar_t* text, bool mayBeEmpty, const wchar_t* forbidden, const wchar_t* failure)
    {
        if ((*text == 0 && !mayBeEmpty) || std::wcspbrk(text, forbidden) != nullptr)
            throw BaseException(failure, text);
    }

} // namespace

void CheckMessageCommand(const wchar_t* command)
{
    // The header reader ends the command at its first whitespace, so a command holding any
    // whitespace would not come back whole.
    checkLineText(command, false, L" \t\r\n\v\f", L"Illegal command: %ls");
}

void CheckMessageParamName(const wchar_t* name)
{
    // The reader splits a text line at its first ':' and a block line at its first '@', so a name
    // holding either would be cut short.
    checkLineText(name, false, L":@\r\n", L"Illegal param name: %ls");
}

void CheckMessageFileName(const wchar_t* fileName)
{
    // Any line holding ':' is read as a text line, so a file name with ':' would turn its block
    // line into text; '@' is allowed because everything after the second '@' is taken as the name.
    checkLineText(fileName, true, L":\r\n", L"Illegal file name: %ls");
}

void WriteMessageHeader(StreamBuffer& out, const wchar_t* command, CuULong major, CuULong minor)
{
    std::wstring header;
    CuSPrintf(header, kHeader, kProtocolMajorVersion, kProtocolMinorVersion, command, static_cast<int>(major),
        static_cast<int>(minor));
    out.WriteLine(header.c_str(), nullptr);
}

void WriteTextParamLine(StreamBuffer& out, const wchar_t* name, const wchar_t* value)
{
    out.Write(name);
    out.WriteChar(L':');
    // A null value writes an empty value. Escaping keeps the value on one line, for example "a",
    // newline, "b" is sent as "a\nb", and UnescapeMessageUTF8 undoes it.
    for (const wchar_t* c = value; c != nullptr && *c != 0; ++c) {
        switch (*c) {
        case L'\r':
            out.WriteChar(L'\\');
            out.WriteChar(L'r');
            break;
        case L'\n':
            out.WriteChar(L'\\');
            out.WriteChar(L'n');
            break;
        case L'\\':
            out.WriteChar(L'\\');
            out.WriteChar(L'\\');
            break;
        default:
            out.WriteChar(*c);
        }
    }
    out.WriteChar(L'\n');
}

void WriteBlockParamLine(StreamBuffer& out, const wchar_t* name, CuLong length, const wchar_t* fileName)
{
    std::wstring lengthLine;
    CuSPrintf(lengthLine, L"@%d", static_cast<int>(length));
    if (fileName != nullptr)
        lengthLine.append(L"@").append(fileName);
    out.Write(name);
    out.WriteLine(lengthLine.c_str(), nullptr);
}

std::wstring MessageIntText(CuLong value)
{
    std::wstring text;
    CuSPrintf(text, L"%d", static_cast<int>(value));
    return text;
}

std::wstring MessageUIntText(CuULong value)
{
    std::wstring text;
    CuSPrintf(text, L"%u", static_cast<unsigned>(value));
    return text;
}

std::wstring MessageDoubleText(double value)
{
    std::wstring text;
    // "%f" always gives six decimals, so 1.5 is sent as "1.500000".
    CuSPrintf(text, L"%f", value);
    return text;
}

// Compacts the bytes in [from, end) to the start of line, undoing escapes, and returns the new
// length. For example, with bytes n, :, a, \, n, b, from 2 and end 6: "a" goes to line[0], the
// escape becomes a newline at line[1], and "b" goes to line[2]. The result is 3, with escapes 1,
// and the name before from is overwritten.
std::size_t UnescapeMessageUTF8(char* line, std::size_t from, std::size_t end, std::size_t& escapes)
{
    char* out = line;
    const char* at = line + from;
    const char* stop = line + end;
    escapes = 0;
    while (at != stop) {
        // The bytes up to the next backslash move over whole: an escape is ASCII, never
        // a byte of a longer character.
        const char* escape
            = static_cast<const char*>(std::memchr(at, '\\', static_cast<std::size_t>(stop - at)));
        const char* plainEnd = escape == nullptr ? stop : escape;
        // The source and destination overlap because out never passes at, so memmove is needed
        // rather than memcpy.
        std::memmove(out, at, static_cast<std::size_t>(plainEnd - at));
        out += plainEnd - at;
        if (escape == nullptr)
            break;
        // A backslash as the last byte reads as 0 and falls to the illegal-escape case.
        char next = escape + 1 != stop ? escape[1] : 0;
        switch (next) {
        case 'n':
            *out++ = '\n';
            break;
        case 'r':
            *out++ = '\r';
            break;
        case '\\':
            *out++ = '\\';
            break;
        default: {
            std::wstring character;
            // The error names the code of the character after the backslash, or 0 when the
            // backslash ends the line.
            if (next != 0)
                WidenMessageUTF8(
                    std::string_view(escape + 1, static_cast<std::size_t>(stop - escape - 1)).substr(0, 3),
                    character);
            throw MessageException(
                L"Illegal escape char %d", character.empty() ? 0 : static_cast<int>(character[0]));
        }
        }
        ++escapes;
        // Skips both the backslash and its letter.
        at = escape + 2;
    }
    return static_cast<std::size_t>(out - line);
}

CuLong MessageTextToInt(const wchar_t* text)
{
    // Base 0 also accepts hex with "0x" and octal with a leading 0, so "010" gives 8. Text that is
    // not a number gives 0, and results outside 32 bits are clamped to INT32_MIN or INT32_MAX.
    long value = std::wcstol(text, nullptr, 0);
    return static_cast<CuLong>(std::clamp<long>(value, INT32_MIN, INT32_MAX));
}

} // namespace Util
