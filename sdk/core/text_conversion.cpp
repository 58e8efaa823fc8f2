// UTF-8 in its one- to three-byte forms, low-byte narrowing and Latin-1 widening.
#include "core/text_conversion.h"

#include <cstdint>
#include <cstring>
#include <cwchar>

#include "core/memory.h"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

const unsigned char* bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

// The length of the run of ASCII bytes (0x01 to 0x7F) that starts the n bytes, taken
// eight at a time while no byte in a word is zero or above 0x7F.
std::size_t asciiRun(const unsigned char* s, std::size_t n)
{
    const std::uint64_t kOnes = 0x0101010101010101u;
    const std::uint64_t kHighBits = 0x8080808080808080u;
    std::size_t i = 0;
    for (; n - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, s + i, 8);
        // A zero byte borrows into its high bit; a byte above 0x7F has it already.
        if (((word | (word - kOnes)) & kHighBits) != 0)
            break;
    }
    while (i < n && s[i] != 0 && s[i] < 0x80)
        ++i;
    return i;
}

// Checks n bytes, none of them zero, and counts their characters; false when they are
// malformed. A character cut by the end is malformed.
bool countUTF8(const unsigned char* s, std::size_t n, std::size_t* count)
{
    std::size_t characters = 0;
    std::size_t used = 0;
    while (used < n) {
        std::size_t run = asciiRun(s + used, n - used);
        used += run;
        characters += run;
        if (used == n)
            break;
        int length = CuUTF8FormLength(s[used]);
        if (length == 0 || static_cast<std::size_t>(length) > n - used)
            return false;
        if (CuUTF8ToWide(s + used, length) == kUTF8NoCharacter)
            return false;
        used += length;
        ++characters;
    }
    *count = characters;
    return true;
}

// First pass: checks every character and counts them. Stops at the terminator, or,
// when maxBytes > 0, at that many bytes; the byte at the limit is never read, so a
// character cut by the limit is malformed.
bool measureUTF8(const unsigned char* s, CuLong maxBytes, std::size_t* count)
{
    const char* text = reinterpret_cast<const char*>(s);
    std::size_t length = maxBytes > 0 ? strnlen(text, static_cast<std::size_t>(maxBytes)) : std::strlen(text);
    return countUTF8(s, length, count);
}

// Second pass over text that measureUTF8 accepted: decodes count characters.
void decodeUTF8(const unsigned char* s, std::size_t count, wchar_t* out)
{
    for (wchar_t* end = out + count; out != end;) {
        if (*s < 0x80) {
            *out++ = *s++;
            continue;
        }
        int length = CuUTF8FormLength(*s);
        *out++ = CuUTF8ToWide(s, length);
        s += length;
    }
}

int encodedLength(wchar_t c)
{
    std::uint32_t u = static_cast<std::uint32_t>(c);
    if (u > 0xFFFF)
        return 3;
    if ((u & 0xFF80) == 0)
        return 1;
    if ((u & 0xF800) == 0)
        return 2;
    return 3;
}

} // namespace

char* CuStrDup(const char* s, CuLong n)
{
    if (s == nullptr)
        s = "";
    std::size_t length = n > 0 ? strnlen(s, n) : std::strlen(s);
    char* copy = static_cast<char*>(CuMalloc(length + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, s, length);
    copy[length] = 0;
    return copy;
}

wchar_t* CuStrDup(const wchar_t* s, CuLong n)
{
    if (s == nullptr)
        s = L"";
    std::size_t length = n > 0 ? wcsnlen(s, n) : std::wcslen(s);
    wchar_t* copy = static_cast<wchar_t*>(CuMalloc((length + 1) * sizeof(wchar_t)));
    if (copy == nullptr)
        return nullptr;
    std::wmemcpy(copy, s, length);
    copy[length] = 0;
    return copy;
}

char* CuStrDup8(const wchar_t* s)
{
    if (s == nullptr)
        s = L"";
    std::size_t length = std::wcslen(s);
    char* narrow = static_cast<char*>(CuMalloc(length + 1));
    if (narrow == nullptr)
        return nullptr;
    for (std::size_t i = 0; i <= length; ++i)
        narrow[i] = static_cast<char>(s[i]);
    return narrow;
}

char* CuStrDupUTF8(const wchar_t* s)
{
    if (s == nullptr)
        s = L"";
    std::size_t length = 0;
    for (const wchar_t* p = s; *p != 0; ++p)
        length += encodedLength(*p);
    unsigned char* out = static_cast<unsigned char*>(CuMalloc(length + 1));
    if (out == nullptr)
        return nullptr;
    unsigned char* end = out;
    for (const wchar_t* p = s; *p != 0; ++p)
        end += CuWideToUTF8(end, *p);
    *end = 0;
    return reinterpret_cast<char*>(out);
}

wchar_t* CuStrDup16(const char* s, char flag)
{
    if (s == nullptr)
        s = "";
    if (flag) {
        std::size_t length = std::strlen(s);
        wchar_t* wide = static_cast<wchar_t*>(CuMalloc((length + 1) * sizeof(wchar_t)));
        if (wide == nullptr)
            return nullptr;
        for (std::size_t i = 0; i <= length; ++i)
            wide[i] = static_cast<unsigned char>(s[i]);
        return wide;
    }
    std::size_t count = 0;
    bool wellFormed = measureUTF8(bytes(s), 0, &count);
    if (!wellFormed)
        count = 0;
    wchar_t* wide = static_cast<wchar_t*>(CuMalloc((count + 1) * sizeof(wchar_t)));
    if (wide == nullptr)
        return nullptr;
    decodeUTF8(bytes(s), count, wide);
    wide[count] = 0;
    return wide;
}

char* CuStrCpy8(char* dst, const wchar_t* s, CuLong max, char)
{
    if (max <= 0)
        return dst;
    if (s == nullptr)
        s = L"";
    CuLong i = 0;
    for (; i < max - 1 && s[i] != 0; ++i)
        dst[i] = static_cast<char>(s[i]);
    dst[i] = 0;
    return dst;
}

const char* CuStrCpy8(std::string& out, const wchar_t* s, char)
{
    out.clear();
    if (s != nullptr)
        for (; *s != 0; ++s)
            out.push_back(static_cast<char>(*s));
    return out.c_str();
}

wchar_t* CuStrCpy16(wchar_t* dst, const char* s, CuLong max, char flag)
{
    if (dst == nullptr)
        return nullptr;
    if (max < 0)
        return dst;
    if (s == nullptr)
        s = "";
    std::size_t limit = max > 0 ? static_cast<std::size_t>(max - 1) : SIZE_MAX;
    if (flag) {
        std::size_t i = 0;
        for (; i < limit && s[i] != 0; ++i)
            dst[i] = static_cast<unsigned char>(s[i]);
        dst[i] = 0;
        return dst;
    }
    std::size_t count = 0;
    if (!measureUTF8(bytes(s), 0, &count)) {
        dst[0] = 0;
        return dst;
    }
    if (count > limit)
        count = limit;
    decodeUTF8(bytes(s), count, dst);
    dst[count] = 0;
    return dst;
}

const wchar_t* CuStrCpy16(std::wstring& out, const char* s, char flag, CuLong max)
{
    out.clear();
    if (s == nullptr || max < 0)
        return out.c_str();
    if (flag) {
        std::size_t length = max == 0 ? std::strlen(s) : static_cast<std::size_t>(max);
        out.resize(length);
        for (std::size_t i = 0; i < length; ++i)
            out[i] = static_cast<unsigned char>(s[i]);
        return out.c_str();
    }
    std::size_t count = 0;
    if (!measureUTF8(bytes(s), max, &count))
        return out.c_str();
    out.resize(count);
    decodeUTF8(bytes(s), count, out.data());
    return out.c_str();
}

int CuWideToUTF8(unsigned char* out, wchar_t c)
{
    std::uint32_t u = static_cast<std::uint32_t>(c);
    // Beyond the three-byte forms: a replacement character, never a truncated code
    // that could decode to a line end or a terminator.
    if (u > 0xFFFF)
        u = kReplacementCharacter;
    switch (encodedLength(static_cast<wchar_t>(u))) {
    case 1:
        out[0] = static_cast<unsigned char>(u);
        return 1;
    case 2:
        out[0] = static_cast<unsigned char>(0xC0 | (u >> 6));
        out[1] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 2;
    default:
        out[0] = static_cast<unsigned char>(0xE0 | (u >> 12));
        out[1] = static_cast<unsigned char>(0x80 | ((u >> 6) & 0x3F));
        out[2] = static_cast<unsigned char>(0x80 | (u & 0x3F));
        return 3;
    }
}

bool CuUTF8CountCharacters(const char* s, std::size_t n, std::size_t* count)
{
    return countUTF8(bytes(s), n, count);
}

int CuUTF8FormLength(unsigned char lead)
{
    if (lead >= 0x01 && lead <= 0x7F)
        return 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    return 0;
}

// A form longer than its character needs, or a surrogate, is refused: C0 8A would
// otherwise be a line end that no line reader sees coming, and a peer's text could
// forge protocol lines.
wchar_t CuUTF8ToWide(const unsigned char* seq, CuLong n)
{
    switch (n) {
    case 1:
        return seq[0] < 0x80 ? seq[0] : kUTF8NoCharacter;
    case 2: {
        if (!isContinuation(seq[1]))
            return kUTF8NoCharacter;
        wchar_t c = ((seq[0] & 0x1F) << 6) | (seq[1] & 0x3F);
        return c < 0x80 ? kUTF8NoCharacter : c;
    }
    case 3: {
        if (!isContinuation(seq[1]) || !isContinuation(seq[2]))
            return kUTF8NoCharacter;
        wchar_t c = ((seq[0] & 0x0F) << 12) | ((seq[1] & 0x3F) << 6) | (seq[2] & 0x3F);
        return c < 0x800 || (c >= 0xD800 && c <= 0xDFFF) ? kUTF8NoCharacter : c;
    }
    default:
        return kUTF8NoCharacter;
    }
}
