// UTF-8 in its one- to three-byte forms, low-byte narrowing and Latin-1 widening.
#include "core/text_conversion.h"

#include <cstring>
#include <cwchar>

#include "core/memory.h"

namespace {

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the form that starts with this lead byte; 0 for a byte that cannot start
// a character (a continuation byte, a four-byte lead, or the terminator).
int formLength(unsigned char lead)
{
    if (lead >= 0x01 && lead <= 0x7F)
        return 1;
    if (lead >= 0xC0 && lead <= 0xDF)
        return 2;
    if (lead >= 0xE0 && lead <= 0xEF)
        return 3;
    return 0;
}

// First pass: checks the forms and counts the characters. Stops at the terminator,
// or, when maxBytes > 0, once the characters taken have used maxBytes bytes or more;
// a character that starts within the limit is taken, and tested, whole.
bool measureUTF8(const unsigned char* s, CuLong maxBytes, std::size_t* count)
{
    std::size_t characters = 0;
    std::size_t used = 0;
    while (s[used] != 0 && (maxBytes <= 0 || used < static_cast<std::size_t>(maxBytes))) {
        int length = formLength(s[used]);
        if (length == 0)
            return false;
        for (int i = 1; i < length; ++i)
            if (!isContinuation(s[used + i]))
                return false;
        used += length;
        ++characters;
    }
    *count = characters;
    return true;
}

// Second pass over text that measureUTF8 accepted: decodes count characters.
bool decodeUTF8(const unsigned char* s, std::size_t count, wchar_t* out)
{
    for (std::size_t i = 0; i < count; ++i) {
        int length = formLength(*s);
        wchar_t c = CuUTF8ToWide(s, length);
        if (c == kUTF8NoCharacter)
            return false;
        out[i] = c;
        s += length;
    }
    return true;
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

const unsigned char* bytes(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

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
    if (!decodeUTF8(bytes(s), count, wide))
        count = 0;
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
    if (!decodeUTF8(bytes(s), count, dst))
        count = 0;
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
    if (!decodeUTF8(bytes(s), count, out.data()))
        out.clear();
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

wchar_t CuUTF8ToWide(const unsigned char* seq, CuLong n)
{
    switch (n) {
    case 1:
        return seq[0] < 0x80 ? seq[0] : kUTF8NoCharacter;
    case 2:
        if (!isContinuation(seq[1]))
            return kUTF8NoCharacter;
        return ((seq[0] & 0x1F) << 6) | (seq[1] & 0x3F);
    case 3:
        if (!isContinuation(seq[1]) || !isContinuation(seq[2]))
            return kUTF8NoCharacter;
        return ((seq[0] & 0x0F) << 12) | ((seq[1] & 0x3F) << 6) | (seq[2] & 0x3F);
    default:
        return kUTF8NoCharacter;
    }
}
