// How text from outside is shown where a person reads it: the one rule for what appears
// as it is, applied to wide text and to the UTF-8 data a program prints.
#include "text/shown_text.h"

#include <unistd.h>

#include <cstdint>

#include "core/text_conversion.h"

namespace {

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

// The UTF-8 form of c into form, which holds 6 bytes; its length. Above U+FFFF, where the
// library's encoding stops, the longer forms, up to the six bytes of the widest value.
std::size_t utf8Form(std::uint32_t c, unsigned char* form)
{
    if (c <= 0xFFFF)
        return static_cast<std::size_t>(CuWideToUTF8(form, static_cast<wchar_t>(c)));
    std::size_t length = c < 0x200000 ? 4 : c < 0x4000000 ? 5 : 6;
    for (std::size_t k = length - 1; k > 0; --k) {
        form[k] = static_cast<unsigned char>(0x80 | (c & 0x3F));
        c >>= 6;
    }
    form[0] = static_cast<unsigned char>((0xFF00u >> length) | c);
    return length;
}

const char kHexDigits[] = "0123456789ABCDEF";

} // namespace

bool CuShownAsItIs(char32_t c)
{
    if (c < 0x20 || c == U'\\' || (c >= 0x7F && c <= 0x9F))
        return false;
    return c < 0x2028 || (c > 0x202E && (c < 0x2066 || c > 0x2069));
}

void CuShownAppendByte(std::wstring& out, unsigned char byte)
{
    out += L"\\x";
    out += static_cast<wchar_t>(kHexDigits[byte >> 4]);
    out += static_cast<wchar_t>(kHexDigits[byte & 0xF]);
}

void CuShownAppend(std::wstring& out, wchar_t c)
{
    std::uint32_t code = static_cast<std::uint32_t>(c);
    if (code <= 0xFFFF && CuShownAsItIs(code)) {
        out += c;
        return;
    }
    unsigned char form[6];
    std::size_t length = utf8Form(code, form);
    for (std::size_t k = 0; k < length; ++k)
        CuShownAppendByte(out, form[k]);
}

std::wstring CuShownText(std::wstring_view text)
{
    std::wstring out;
    for (wchar_t c : text)
        CuShownAppend(out, c);
    return out;
}

std::size_t CuShownCharacterAt(const unsigned char* s, std::size_t n, char32_t& c)
{
    if (n == 0)
        return 0;
    if (s[0] < 0x80) {
        c = s[0];
        return 1;
    }
    if (n >= 3 && s[0] == 0xEF && s[1] == 0xBF && s[2] == 0xBF) {
        c = 0xFFFF;
        return 3;
    }
    if (s[0] >= 0xF0 && s[0] <= 0xF4) {
        if (n < 4 || !isContinuation(s[1]) || !isContinuation(s[2]) || !isContinuation(s[3]))
            return 0;
        char32_t code = static_cast<char32_t>(
            (s[0] & 0x07) << 18 | (s[1] & 0x3F) << 12 | (s[2] & 0x3F) << 6 | (s[3] & 0x3F));
        if (code < 0x10000 || code > 0x10FFFF)
            return 0;
        c = code;
        return 4;
    }
    std::size_t length = static_cast<std::size_t>(CuUTF8FormLength(s[0]));
    if (length == 0 || length > n)
        return 0;
    wchar_t decoded = CuUTF8ToWide(s, static_cast<CuLong>(length));
    if (decoded == kUTF8NoCharacter)
        return 0;
    c = static_cast<char32_t>(decoded);
    return length;
}

// Runs of characters that appear as they are go out whole, each escape between them.
void CuShownWrite(std::FILE* stream, const char* bytes, std::size_t n, bool lineFeedsEnd)
{
    const unsigned char* s = reinterpret_cast<const unsigned char*>(bytes);
    std::size_t runStart = 0;
    for (std::size_t i = 0; i < n;) {
        // Most data is printable ASCII, passed over without decoding.
        if (s[i] >= 0x20 && s[i] < 0x7F && s[i] != '\\') {
            ++i;
            continue;
        }
        char32_t c = 0;
        std::size_t length = CuShownCharacterAt(s + i, n - i, c);
        if (length != 0 && (CuShownAsItIs(c) || (lineFeedsEnd && c == U'\n'))) {
            i += length;
            continue;
        }
        std::fwrite(bytes + runStart, 1, i - runStart, stream);
        for (std::size_t end = i + (length != 0 ? length : 1); i < end; ++i) {
            const char escape[4] = { '\\', 'x', kHexDigits[s[i] >> 4], kHexDigits[s[i] & 0xF] };
            std::fwrite(escape, 1, sizeof escape, stream);
        }
        runStart = i;
    }
    std::fwrite(bytes + runStart, 1, n - runStart, stream);
}

namespace Util {

DataOutput::DataOutput(std::FILE* stream)
    : stream(stream)
    , terminal(isatty(fileno(stream)) == 1)
{
}

void DataOutput::Write(const char* bytes, std::size_t n)
{
    if (terminal)
        CuShownWrite(stream, bytes, n, false);
    else
        std::fwrite(bytes, 1, n, stream);
}

void DataOutput::WriteLines(const char* bytes, std::size_t n)
{
    if (terminal)
        CuShownWrite(stream, bytes, n, true);
    else
        std::fwrite(bytes, 1, n, stream);
}

} // namespace Util
