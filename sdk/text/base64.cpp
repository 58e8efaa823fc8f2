// Base64 both ways. One encoding routine serves every output type and one decoding
// routine both input types; the decoder takes whole quanta at a time while it can.
#include "text/base64.h"

#include <cstdint>

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr const char* table = kAlphabet;

// Value of each byte in the alphabet; kNotAlphabet for every other byte, kBlank for the
// four skipped ones.
const unsigned char kNotAlphabet = 0x80;
const unsigned char kBlank = 0x81;

struct DecodeTable {
    unsigned char value[256];

    constexpr DecodeTable()
        : value()
    {
        for (unsigned char& v : value)
            v = kNotAlphabet;
        for (int i = 0; i < 64; ++i)
            value[static_cast<unsigned char>(table[i])] = static_cast<unsigned char>(i);
        value[static_cast<unsigned char>('\n')] = kBlank;
        value[static_cast<unsigned char>('\r')] = kBlank;
        value[static_cast<unsigned char>(' ')] = kBlank;
        value[static_cast<unsigned char>('\t')] = kBlank;
    }
};

constexpr DecodeTable kDecode;

template <class Out> void DoBase64Encode(const unsigned char* data, CuLong n, Out out)
{
    CuLong i = 0;
    for (; n - i >= 3; i += 3) {
        unsigned b0 = data[i], b1 = data[i + 1], b2 = data[i + 2];
        *out++ = table[b0 >> 2];
        *out++ = table[((b0 << 4) & 0x30) | (b1 >> 4)];
        *out++ = table[((b1 << 2) & 0x3C) | (b2 >> 6)];
        *out++ = table[b2 & 0x3F];
    }
    if (n - i == 1) {
        unsigned b0 = data[i];
        *out++ = table[b0 >> 2];
        *out++ = table[(b0 << 4) & 0x30];
        *out++ = '=';
        *out++ = '=';
    } else if (n - i == 2) {
        unsigned b0 = data[i], b1 = data[i + 1];
        *out++ = table[b0 >> 2];
        *out++ = table[((b0 << 4) & 0x30) | (b1 >> 4)];
        *out++ = table[(b1 << 2) & 0x3C];
        *out++ = '=';
    }
}

// Wide characters are looked up only below U+0100, so none matches by its low byte.
inline unsigned valueOf(char c) { return kDecode.value[static_cast<unsigned char>(c)]; }
inline unsigned valueOf(wchar_t c)
{
    return static_cast<std::uint32_t>(c) < 256 ? kDecode.value[static_cast<std::uint32_t>(c)] : kNotAlphabet;
}

template <class Char> short DoBase64Decode(const Char* text, unsigned char* out, CuLong* len)
{
    const std::int64_t capacity = *len > 0 ? *len : 0;
    std::int64_t written = 0;
    const Char* p = text;
    std::uint32_t quantum = 0;
    int have = 0; // alphabet characters of the current quantum
    for (;;) {
        // Whole quanta of four alphabet characters with room for their three bytes;
        // anything else (a blank, "=", the end, a stray character) goes the long way.
        if (have == 0) {
            while (capacity - written >= 3) {
                unsigned a = valueOf(p[0]);
                if (a >= 64)
                    break;
                unsigned b = valueOf(p[1]);
                if (b >= 64)
                    break;
                unsigned c = valueOf(p[2]);
                if (c >= 64)
                    break;
                unsigned d = valueOf(p[3]);
                if (d >= 64)
                    break;
                std::uint32_t q = (a << 18) | (b << 12) | (c << 6) | d;
                out[written] = static_cast<unsigned char>(q >> 16);
                out[written + 1] = static_cast<unsigned char>(q >> 8);
                out[written + 2] = static_cast<unsigned char>(q);
                written += 3;
                p += 4;
            }
        }
        Char ch = *p;
        if (ch == 0 || ch == '=')
            break;
        ++p;
        unsigned v = valueOf(ch);
        if (v == kBlank)
            continue;
        if (v >= 64)
            return -1;
        quantum = (quantum << 6) | v;
        if (++have < 4)
            continue;
        if (capacity - written < 3)
            return -2;
        out[written] = static_cast<unsigned char>(quantum >> 16);
        out[written + 1] = static_cast<unsigned char>(quantum >> 8);
        out[written + 2] = static_cast<unsigned char>(quantum);
        written += 3;
        quantum = 0;
        have = 0;
    }
    // A partial quantum: the missing characters count as 0; one or two characters give
    // one byte, three give two.
    if (have > 0) {
        quantum <<= 6 * (4 - have);
        int bytes = have == 3 ? 2 : 1;
        for (int i = 0; i < bytes; ++i) {
            if (written >= capacity)
                return -2;
            out[written++] = static_cast<unsigned char>(quantum >> (16 - 8 * i));
        }
    }
    *len = static_cast<CuLong>(written);
    return 0;
}

} // namespace

CuLong CuBase64EncodedLength(CuLong n)
{
    std::int64_t length = (8 * static_cast<std::int64_t>(n) + 23) / 24 * 4;
    return length > INT32_MAX || length < INT32_MIN ? -1 : static_cast<CuLong>(length);
}

char* CuBase64Encode(const unsigned char* data, CuLong n, char* out)
{
    DoBase64Encode(data, n, out);
    return out;
}

wchar_t* CuBase64EncodeC16(const unsigned char* data, CuLong n, wchar_t* out)
{
    DoBase64Encode(data, n, out);
    return out;
}

void CuBase64EncodeWString(const unsigned char* data, CuLong n, std::wstring& out)
{
    // Sized here in 64 bits: the length of the longest encodings does not fit a CuLong.
    out.resize(n > 0 ? (static_cast<std::size_t>(n) + 2) / 3 * 4 : 0);
    DoBase64Encode(data, n, out.begin());
}

short CuBase64Decode(const char* text, unsigned char* out, CuLong* len)
{
    return DoBase64Decode(text, out, len);
}

short CuBase64DecodeC16(const wchar_t* text, unsigned char* out, CuLong* len)
{
    return DoBase64Decode(text, out, len);
}
