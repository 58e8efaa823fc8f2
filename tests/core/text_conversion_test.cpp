// Text conversions: UTF-8 decoding checked against glibc's own codec over every short
// sequence, hostile forms through every decoder, encoding against glibc over the whole
// BMP, and the buffer limits.
#include "core/text_conversion.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <cwchar>
#include <locale.h>
#include <memory>

#include "core/owned_buffer.h"

namespace {

template <class T> using Owned = Util::CuOwned<T>;

// Converts with CuStrDup16 and copies the result into a std::wstring, so callers compare plain
// strings and the allocated copy is released by Owned when the function returns; the flag is
// passed through unchanged.
std::wstring dup16(const char* bytes, char flag = 0)
{
    Owned<wchar_t> wide(CuStrDup16(bytes, flag));
    return wide.get();
}

// glibc's UTF-8 decoder, or nullopt-like false when it refuses the bytes.
class GlibcUTF8 {
public:
    // newlocale gives null when the system has no C.UTF-8 locale; each test that uses this class
    // asserts usable() before decoding or encoding.
    GlibcUTF8()
        : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr))
    {
    }
    ~GlibcUTF8() { freelocale(locale_); }
    bool usable() const { return locale_ != nullptr; }

    // Switches only this thread's locale with uselocale, so mbrtowc decodes UTF-8 without changing
    // the process-wide locale, and restores the previous locale before returning on both the
    // success and the failure path.
    bool decode(const char* s, std::wstring* out) const
    {
        locale_t previous = uselocale(locale_);
        std::mbstate_t state {};
        out->clear();
        bool ok = true;
        std::size_t length = std::strlen(s);
        while (length > 0) {
            wchar_t c;
            // used is never zero here: strlen stopped at the first NUL, so mbrtowc never reaches a
            // terminator; -1 marks an invalid sequence and -2 a sequence cut off by the end of the
            // text.
            std::size_t used = std::mbrtowc(&c, s, length, &state);
            if (used == static_cast<std::size_t>(-1) || used == static_cast<std::size_t>(-2)) {
                ok = false;
                break;
            }
            out->push_back(c);
            s += used;
            length -= used;
        }
        uselocale(previous);
        return ok;
    }

    // wcrtomb writes at most MB_LEN_MAX bytes and returns -1 for a value the locale cannot encode;
    // out is left untouched in that case.
    bool encode(wchar_t c, std::string* out) const
    {
        locale_t previous = uselocale(locale_);
        char bytes[MB_LEN_MAX];
        std::mbstate_t state {};
        std::size_t used = std::wcrtomb(bytes, c, &state);
        uselocale(previous);
        if (used == static_cast<std::size_t>(-1))
            return false;
        out->assign(bytes, used);
        return true;
    }

private:
    locale_t locale_;
};

// Where glibc and our decoder disagree, it must be our own rule: U+FFFF is refused.
void compareWithGlibc(const GlibcUTF8& glibc, const unsigned char* bytes, std::size_t length)
{
    const char* text = reinterpret_cast<const char*>(bytes);
    wchar_t buffer[8];
    // Three source bytes decode to at most three characters, so a limit of 8 never cuts the
    // result; a malformed text comes back empty, and that empty result is how our refusal is
    // recognised below.
    std::wstring ours = CuStrCpy16(buffer, text, 8, 0);
    std::wstring theirs;
    bool accepted = glibc.decode(text, &theirs);
    if (accepted && ours == theirs)
        return;
    bool holdsFFFF = theirs.find(L'\xFFFF') != std::wstring::npos;
    // glibc accepts EF BF BF as U+FFFF while our decoder refuses the whole text, so an empty
    // result is the expected answer whenever glibc's output holds that character.
    if (accepted && holdsFFFF && ours.empty())
        return;
    if (!accepted && ours.empty())
        return;
    // Only the first three bytes are printed because no sequence tried here is longer.
    ADD_FAILURE() << "bytes " << std::hex << int(bytes[0]) << " " << (length > 1 ? int(bytes[1]) : 0) << " "
                  << (length > 2 ? int(bytes[2]) : 0) << ": glibc " << (accepted ? "accepts" : "refuses")
                  << ", ours gives " << ours.size() << " characters";
}

} // namespace

// Covers 255 one-byte, 65025 two-byte and 128 × 65025 three-byte sequences, none holding a NUL;
// four-byte sequences are not enumerated.
TEST(TextConversion, DecoderAgreesWithGlibcOnEveryShortSequence)
{
    GlibcUTF8 glibc;
    ASSERT_TRUE(glibc.usable());
    // s[3] stays zero for the whole test, so every three-byte case is terminated.
    unsigned char s[4] = { 0, 0, 0, 0 };
    for (int a = 1; a < 256; ++a) {
        s[0] = static_cast<unsigned char>(a);
        // Clearing s[1] (and s[2] below) cuts the text back to the shorter length before that
        // length is compared.
        s[1] = 0;
        compareWithGlibc(glibc, s, 1);
        for (int b = 1; b < 256; ++b) {
            s[1] = static_cast<unsigned char>(b);
            s[2] = 0;
            compareWithGlibc(glibc, s, 2);
            // A leading ASCII byte only repeats the two-byte cases.
            if (a < 0x80)
                continue;
            for (int c = 1; c < 256; ++c) {
                s[2] = static_cast<unsigned char>(c);
                compareWithGlibc(glibc, s, 3);
            }
        }
    }
}

// Forms that would let a peer's text carry a character it does not show: each is
// malformed for every decoder, and the whole text converts to the empty text. The
// shortest forms next to them still decode.
TEST(TextConversion, HostileFormsAreMalformedInEveryDecoder)
{
    struct Row {
        const char* name;
        const char* bytes;
        std::wstring expected;
    } rows[] = {
        { "overlong LF between two protocol lines",
            "result:/ok\xC0\x8A"
            "error:injected",
            L"" },
        { "overlong NUL",
            "a\xC0\x80"
            "b",
            L"" },
        { "overlong DEL", "\xC1\xBF", L"" },
        { "overlong slash in three bytes", "..\xE0\x80\xAF..", L"" },
        { "overlong U+07FF", "\xE0\x9F\xBF", L"" },
        { "first surrogate", "\xED\xA0\x80", L"" },
        { "last surrogate", "\xED\xBF\xBF", L"" },
        { "U+FFFF", "\xEF\xBF\xBF", L"" },
        { "four-byte form", "\xF0\x9F\x98\x80", L"" },
        { "0xFF",
            "a\xFF"
            "b",
            L"" },
        { "0xFE", "\xFE", L"" },
        { "U+0080", "\xC2\x80", L"\u0080" },
        { "U+0800", "\xE0\xA0\x80", L"\u0800" },
        { "U+D7FF", "\xED\x9F\xBF", L"\uD7FF" },
        { "U+E000", "\xEE\x80\x80", L"\uE000" },
        { "U+FFFD", "\xEF\xBF\xBD", L"\uFFFD" },
    };
    // Each row goes through four entry points: the duplicate, the fixed buffer, the string with
    // length 0 (read up to the terminator) and the string with the exact byte length.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(dup16(row.bytes), row.expected);
        wchar_t buffer[32];
        EXPECT_EQ(std::wstring(CuStrCpy16(buffer, row.bytes, 32, 0)), row.expected);
        std::wstring out;
        EXPECT_EQ(std::wstring(CuStrCpy16(out, row.bytes, 0, 0)), row.expected);
        EXPECT_EQ(std::wstring(CuStrCpy16(out, row.bytes, 0, static_cast<CuLong>(std::strlen(row.bytes)))),
            row.expected);
        // ASCII around it is taken eight bytes at a time: the form is found at any offset.
        for (std::size_t at = 0; at <= 24; ++at) {
            // The padding always totals 24 bytes, and the 25 offsets put the form at every
            // position modulo 8 at least three times.
            std::string text = std::string(at, 'a') + row.bytes + std::string(24 - at, 'z');
            std::wstring expected = std::wstring(at, L'a') + row.expected + std::wstring(24 - at, L'z');
            // A malformed form empties the whole padded text, not just its own bytes; only a valid
            // row keeps the padding.
            EXPECT_EQ(dup16(text.c_str()), row.expected.empty() ? L"" : expected) << "at " << at;
        }
    }
}

// The source is a block of exactly max bytes, without a terminator: reading the byte
// at the limit is an overrun that the sanitizer build reports.
TEST(TextConversion, CopyIntoStringNeverReadsTheByteAtTheLimit)
{
    struct Row {
        std::string bytes;
        char flag;
        std::wstring expected;
    } rows[] = {
        { "a", 0, L"a" },
        { "a\xE9", 1, L"a\u00E9" },
        { "ab\xE2\x82\xAC", 0, L"ab\u20AC" },
        { std::string("a\0b", 3), 0, L"a" },
        // A character cut by the limit is malformed: its last bytes are not there.
        { "\xC3", 0, L"" },
        { "ab\xE2\x82", 0, L"" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.bytes);
        // The block holds exactly the row's bytes, so the terminator that std::string keeps after
        // its data is not copied.
        std::unique_ptr<char[]> block(new char[row.bytes.size()]);
        std::memcpy(block.get(), row.bytes.data(), row.bytes.size());
        std::wstring out;
        // The third argument is the flag and the fourth the byte count; with flag 0 the embedded
        // NUL in "a\0b" ends the text, so only "a" is expected.
        CuStrCpy16(out, block.get(), row.flag, static_cast<CuLong>(row.bytes.size()));
        EXPECT_EQ(out, row.expected);
    }
}

// Surrogates are skipped for glibc because wcrtomb refuses them; for those the test checks only
// that ours writes a three-byte form starting with 0xED.
TEST(TextConversion, EncoderAgreesWithGlibcOverTheBMP)
{
    GlibcUTF8 glibc;
    ASSERT_TRUE(glibc.usable());
    // The loop ends because wchar_t holds values past 0xFFFF on this platform.
    for (wchar_t c = 1; c <= 0xFFFF; ++c) {
        unsigned char ours[4];
        int length = CuWideToUTF8(ours, c);
        std::string theirs;
        if (c >= 0xD800 && c <= 0xDFFF) {
            ASSERT_EQ(length, 3) << std::hex << int(c);
            ASSERT_EQ(ours[0], 0xED) << std::hex << int(c);
            continue;
        }
        ASSERT_TRUE(glibc.encode(c, &theirs));
        ASSERT_EQ(std::string(reinterpret_cast<char*>(ours), length), theirs) << std::hex << int(c);
    }
}

TEST(TextConversion, CharactersBeyondTheBMPEncodeAsReplacement)
{
    // 0x8000000A lies beyond any Unicode value; like the other two values outside the BMP it must
    // come out as the three bytes EF BF BD.
    const wchar_t text[] = { L'a', 0x1F600, 0x10FFFF, static_cast<wchar_t>(0x8000000A), L'z', 0 };
    Owned<char> bytes(CuStrDupUTF8(text));
    EXPECT_STREQ(bytes.get(), "a\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBDz");
}

TEST(TextConversion, Decoding)
{
    struct Row {
        const char* bytes;
        char flag;
        std::wstring expected;
    } rows[] = {
        { "A\xC3\xA9", 0, L"A\u00E9" },
        { "A\xE9", 0, L"" },
        { "A\xE9", 1, L"A\u00E9" },
        { "\xF0\x9F\x98\x80", 0, L"" },
        { "ok\xEF\xBF\xBF", 0, L"" },
        { "\xC0\x80xyz", 0, L"" },
        { "\xE2\x82\xAC!", 0, L"\u20AC!" },
        { "bad tail \xE2\x82", 0, L"" },
        { "\x80", 0, L"" },
        { "\xFF\xFE", 1, L"\u00FF\u00FE" },
        { "", 0, L"" },
    };
    // Flag 1 lets bytes that are not valid UTF-8 pass as Latin-1 (A, E9 gives A, U+00E9); with
    // flag 0 the same text gives the empty text.
    for (const Row& row : rows)
        EXPECT_EQ(dup16(row.bytes, row.flag), row.expected) << row.bytes;
    // A null source gives the empty text.
    EXPECT_EQ(dup16(nullptr), L"");
}

TEST(TextConversion, CopiesIntoBuffersKeepTheirLimit)
{
    wchar_t buffer[8];
    wmemset(buffer, L'#', 8);
    // The limit counts the terminator: a limit of 3 leaves room for two characters.
    EXPECT_STREQ(CuStrCpy16(buffer, "abcd", 3, 0), L"ab");
    // A limit of 0 imposes no limit, and the whole text is copied.
    EXPECT_STREQ(CuStrCpy16(buffer, "abcd", 0, 0), L"abcd");
    EXPECT_STREQ(CuStrCpy16(buffer, "abcd", 3, 1), L"ab");
    EXPECT_STREQ(CuStrCpy16(buffer, "ab\xE9", 8, 0), L"");
    wmemset(buffer, L'#', 8);
    // A negative limit writes nothing, not even the terminator, so the fill character stays.
    CuStrCpy16(buffer, "abcd", -1, 0);
    EXPECT_EQ(buffer[0], L'#');
    EXPECT_EQ(CuStrCpy16(nullptr, "abcd", 3, 0), nullptr);

    char narrow[4];
    memset(narrow, '#', sizeof narrow);
    // Narrowing keeps the low byte: U+0141 becomes 0x41, 'A'; the limit of 4 again counts the
    // terminator.
    EXPECT_STREQ(CuStrCpy8(narrow, L"\u0141bcdef", 4, 0), "Abc");
    // Unlike CuStrCpy16, a limit of 0 here writes nothing, so the previous "Abc" must remain.
    CuStrCpy8(narrow, L"xyz", 0, 0);
    EXPECT_STREQ(narrow, "Abc");
    EXPECT_STREQ(CuStrCpy8(narrow, nullptr, 4, 0), "");
}

TEST(TextConversion, CopiesIntoStringsCountSourceBytes)
{
    std::wstring out = L"old";
    // The count is in source bytes: 2 stops before the euro's three bytes, 5 takes them all, 0
    // reads to the terminator.
    EXPECT_EQ(std::wstring(CuStrCpy16(out, "ab\xE2\x82\xAC", 0, 2)), L"ab");
    EXPECT_EQ(std::wstring(CuStrCpy16(out, "ab\xE2\x82\xAC", 0, 5)), L"ab\u20AC");
    EXPECT_EQ(std::wstring(CuStrCpy16(out, "ab\xE2\x82\xAC", 0, 0)), L"ab\u20AC");
    // A negative count gives the empty text.
    EXPECT_EQ(std::wstring(CuStrCpy16(out, "ab", 0, -1)), L"");

    const char latin[] = { 'a', 0, '\xE9' };
    // With flag 1 and an explicit count of 3, the NUL stays inside the result and E9 passes as
    // Latin-1.
    CuStrCpy16(out, latin, 1, 3);
    EXPECT_EQ(out, std::wstring(L"a\0\u00E9", 3));

    std::string narrow;
    const wchar_t wide[] = { L'a', 0x100, L'\u0142', 0 };
    CuStrCpy8(narrow, wide, 0);
    // 0x100 narrows to a NUL byte and U+0142 to 0x42, 'B'; the string keeps all three bytes.
    EXPECT_EQ(narrow, std::string("a\0B", 3));
}

TEST(TextConversion, NarrowingKeepsTheLowByte)
{
    Owned<char> narrow(CuStrDup8(L"x\u0141y\u012E\u012F"));
    // U+012E and U+012F have low bytes 0x2E and 0x2F, '.' and '/'.
    EXPECT_STREQ(narrow.get(), "xAy./");
    const wchar_t cut[] = { L'a', 0x100, L'b', 0 };
    Owned<char> stopped(CuStrDup8(cut));
    // Comparing four bytes checks that the copy goes on past the NUL that 0x100 narrows to.
    EXPECT_EQ(std::memcmp(stopped.get(), "a\0b\0", 4), 0);
    Owned<char> empty(CuStrDup8(nullptr));
    EXPECT_STREQ(empty.get(), "");
}

// 0x7F, 0x7FF and 0x800 are the boundaries between the one-, two- and three-byte forms.
TEST(TextConversion, SingleCharacters)
{
    struct Row {
        wchar_t c;
        const char* bytes;
    } rows[] = { { 0x7F, "\x7F" }, { 0xE9, "\xC3\xA9" }, { 0x7FF, "\xDF\xBF" }, { 0x800, "\xE0\xA0\x80" },
        { 0x20AC, "\xE2\x82\xAC" } };
    for (const Row& row : rows) {
        unsigned char out[3];
        int length = CuWideToUTF8(out, row.c);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(out), length), row.bytes);
    }
    const unsigned char e_acute[] = { 0xC3, 0xA9 };
    EXPECT_EQ(int(CuUTF8ToWide(e_acute, 2)), 0xE9);
    // 0xFFFF is the failure result: one byte cuts the two-byte form.
    EXPECT_EQ(int(CuUTF8ToWide(e_acute, 1)), 0xFFFF);
    // A length of 4 for a two-byte form also fails, so the length must match the form exactly.
    EXPECT_EQ(int(CuUTF8ToWide(e_acute, 4)), 0xFFFF);
    const unsigned char zero[] = { 0 };
    EXPECT_EQ(int(CuUTF8ToWide(zero, 1)), 0);
}

TEST(TextConversion, DuplicatesStopAtTheirLength)
{
    // n caps the characters copied; 0 copies the whole text, and a null wide source gives the
    // empty text.
    Owned<char> narrow(CuStrDup("abcdef", 3));
    EXPECT_STREQ(narrow.get(), "abc");
    Owned<char> whole(CuStrDup("abc", 0));
    EXPECT_STREQ(whole.get(), "abc");
    Owned<wchar_t> wide(CuStrDup(L"abcdef", 4));
    EXPECT_STREQ(wide.get(), L"abcd");
    Owned<wchar_t> empty(CuStrDup(static_cast<const wchar_t*>(nullptr), 0));
    EXPECT_STREQ(empty.get(), L"");
    // n beyond the end of an unterminated-looking block: only up to the terminator.
    const char shortText[] = "ab";
    Owned<char> bounded(CuStrDup(shortText, 100));
    EXPECT_STREQ(bounded.get(), "ab");
}
