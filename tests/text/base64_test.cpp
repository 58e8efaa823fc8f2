// Base64 against python3's base64 module over a table and random buffers, the length
// arithmetic at the edge of 32 bits, and the decoder's skips, stops and failures, with
// guard bytes behind every output to catch a write past the capacity.
#include "text/base64.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/hex_bytes.h"
#include "support/python_reference.h"

namespace {

const unsigned char* bytesOf(const std::string& s)
{
    return reinterpret_cast<const unsigned char*>(s.data());
}

std::wstring widened(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// python3's encoding of each buffer, one a line.
std::vector<std::string> pythonEncodings(const std::vector<std::string>& buffers)
{
    std::string script = "import base64\nfor h in [";
    for (const std::string& buffer : buffers)
        script += "'" + fixture::toHex(buffer) + "',";
    script += "]:\n    print(base64.b64encode(bytes.fromhex(h)).decode())\n";
    std::istringstream lines(fixture::runPython(script));
    std::vector<std::string> encodings;
    for (std::string line; std::getline(lines, line);)
        encodings.push_back(line);
    return encodings;
}

struct Decoded {
    short result;
    CuLong len;
    std::string bytes; // what the buffer holds afterwards, up to the capacity
};

const unsigned char kGuard = 0xA5;

// Decodes into a buffer of the given capacity with guard bytes behind it, filled with
// the guard byte beforehand, so the bytes written before a failure show.
template <class Char> Decoded decode(const std::basic_string<Char>& text, CuLong capacity)
{
    std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    std::vector<unsigned char> out(room + 16, kGuard);
    Decoded decoded;
    decoded.len = capacity;
    if constexpr (sizeof(Char) == 1)
        decoded.result = CuBase64Decode(text.c_str(), out.data(), &decoded.len);
    else
        decoded.result = CuBase64DecodeC16(text.c_str(), out.data(), &decoded.len);
    for (std::size_t i = room; i < out.size(); ++i)
        EXPECT_EQ(out[i], kGuard) << "written past the capacity at " << i;
    std::size_t filled = decoded.result == 0 ? static_cast<std::size_t>(decoded.len) : room;
    decoded.bytes.assign(out.begin(), out.begin() + filled);
    if (decoded.result != 0)
        decoded.bytes.erase(decoded.bytes.find_last_not_of(static_cast<char>(kGuard)) + 1);
    return decoded;
}

} // namespace

TEST(Base64, EncodedLength)
{
    const std::pair<CuLong, CuLong> rows[] = { { 0, 0 }, { 1, 4 }, { 2, 4 }, { 3, 4 }, { 4, 8 }, { 300, 400 },
        { 1610612733, 2147483644 }, { 1610612734, -1 }, { INT32_MAX, -1 },
        // Negative lengths keep the formula's truncation toward zero.
        { -1, 0 }, { -5, 0 }, { -6, -4 }, { INT32_MIN, -1 } };
    for (auto [n, length] : rows)
        EXPECT_EQ(CuBase64EncodedLength(n), length) << n;
}

TEST(Base64, EncodingsAndDecodingsMatchPython)
{
    std::vector<std::string> buffers = { "", "a", "ab", "abc", "abcd", std::string("\0\0\0", 3),
        "\xff\xfe\xfd", "\xfb\xff", std::string(1, '\0') };
    std::mt19937 random(13);
    for (std::size_t n = 0; n < 70; ++n) {
        std::string buffer(n, '\0');
        for (char& c : buffer)
            c = static_cast<char>(random());
        buffers.push_back(buffer);
    }
    for (std::size_t n : { 1000, 4097, 65536 + 2 }) {
        std::string buffer(n, '\0');
        for (char& c : buffer)
            c = static_cast<char>(random());
        buffers.push_back(buffer);
    }
    std::vector<std::string> expected = pythonEncodings(buffers);
    ASSERT_EQ(expected.size(), buffers.size());
    EXPECT_EQ(expected[3], "YWJj");
    EXPECT_EQ(expected[2], "YWI=");
    EXPECT_EQ(expected[1], "YQ==");

    for (std::size_t i = 0; i < buffers.size(); ++i) {
        const std::string& buffer = buffers[i];
        CuLong n = static_cast<CuLong>(buffer.size());
        ASSERT_EQ(CuBase64EncodedLength(n), static_cast<CuLong>(expected[i].size())) << i;

        std::string narrow(expected[i].size() + 1, '#');
        EXPECT_EQ(CuBase64Encode(bytesOf(buffer), n, narrow.data()), narrow.data());
        EXPECT_EQ(narrow, expected[i] + "#") << "buffer " << i << ": no terminator is written";
        std::wstring wide(expected[i].size() + 1, L'#');
        EXPECT_EQ(CuBase64EncodeC16(bytesOf(buffer), n, wide.data()), wide.data());
        EXPECT_EQ(wide, widened(expected[i] + "#")) << i;
        std::wstring string = L"earlier content";
        CuBase64EncodeWString(bytesOf(buffer), n, string);
        EXPECT_EQ(string, widened(expected[i])) << i;

        Decoded decoded = decode(expected[i], n);
        EXPECT_EQ(decoded.result, 0) << i;
        EXPECT_EQ(decoded.bytes, buffer) << i;
        Decoded wideDecoded = decode(widened(expected[i]), n);
        EXPECT_EQ(wideDecoded.result, 0) << i;
        EXPECT_EQ(wideDecoded.bytes, buffer) << i;
        if (n > 0) {
            Decoded cramped = decode(expected[i], n - 1);
            EXPECT_EQ(cramped.result, -2) << i;
            EXPECT_EQ(cramped.len, n - 1) << i;
        }
    }
}

TEST(Base64, EncodersWriteNothingForNoBytes)
{
    for (CuLong n : { 0, -1, -6, INT32_MIN }) {
        char narrow[4] = { '#', '#', '#', '#' };
        CuBase64Encode(bytesOf("abc"), n, narrow);
        EXPECT_EQ(std::string(narrow, 4), "####") << n;
        wchar_t wide[4] = { L'#', L'#', L'#', L'#' };
        CuBase64EncodeC16(bytesOf("abc"), n, wide);
        EXPECT_EQ(std::wstring(wide, 4), L"####") << n;
        std::wstring string = L"old";
        CuBase64EncodeWString(bytesOf("abc"), n, string);
        EXPECT_EQ(string, L"") << n;
    }
}

TEST(Base64, DecoderSkipsStopsAndFailures)
{
    struct Row {
        const char* text;
        CuLong capacity;
        short result;
        std::string bytes; // the result's bytes, or those written before the failure
    };
    const Row rows[] = {
        { "YWJj", 3, 0, "abc" },
        { "YWJj", 2, -2, "" },
        { "YWJjZGVm", 5, -2, "abc" },
        { "YWJj\r\nZGVm", 6, 0, "abcdef" },
        { " Y\tW\nJ\rj ", 3, 0, "abc" },
        { "YWI=", 2, 0, "ab" },
        { "YWI", 2, 0, "ab" },
        { "Y W I", 2, 0, "ab" },
        { "YWI", 1, -2, "a" },
        { "YQ", 1, 0, "a" },
        { "Y", 1, 0, "`" }, // 'Y' is 24: the one byte is 24 << 2
        { "YQ", 0, -2, "" },
        { "YQ", -5, -2, "" },
        { "YW*j", 3, -1, "" },
        { "YWJj*", 10, -1, "abc" },
        { "YWJj*", 2, -2, "" }, // the full quantum meets the capacity before the stray
        { "YWJj=garbage", 3, 0, "abc" },
        { "YWJj=*", 3, 0, "abc" },
        { "YW=Jj", 9, 0, "a" },
        { "", 0, 0, "" },
        { "", 5, 0, "" },
        { "=YWJj", 5, 0, "" },
        { "\r\n", 5, 0, "" },
        { "-_", 5, -1, "" }, // the URL alphabet is not this one
        { "YW\x80j", 5, -1, "" },
        { "//+/", 3, 0, "\xff\xff\xbf" },
    };
    for (const Row& row : rows) {
        Decoded narrow = decode(std::string(row.text), row.capacity);
        EXPECT_EQ(narrow.result, row.result) << row.text;
        EXPECT_EQ(narrow.bytes, row.bytes) << row.text;
        EXPECT_EQ(narrow.len, row.result == 0 ? static_cast<CuLong>(row.bytes.size()) : row.capacity)
            << row.text;
        // The wide decoder behaves alike; "\x80" becomes U+0080, no alphabet character.
        Decoded wide = decode(widened(row.text), row.capacity);
        EXPECT_EQ(wide.result, row.result) << row.text;
        EXPECT_EQ(wide.bytes, row.bytes) << row.text;
    }

    // A wide character never matches by its low byte: U+0159 ends in 'Y'.
    for (const wchar_t* text : { L"YW\u0159j", L"YW\u0100j", L"YW\U0001F600j", L"\u00e9" })
        EXPECT_EQ(decode(std::wstring(text), 8).result, -1);
}
