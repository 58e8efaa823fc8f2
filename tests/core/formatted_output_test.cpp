// The printf family: UTF-8 bytes on streams whatever the locale, and the cut of the
// string and buffer forms, which glibc leaves unterminated.
#include "core/formatted_output.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "core/memory.h"
#include "core/text_conversion.h"

namespace {

// Rewinds first, so the bytes just written are read from the start; reads in 4096-byte pieces
// until fread gives 0.
std::string readAll(FILE* file)
{
    std::rewind(file);
    std::string bytes;
    char piece[4096];
    std::size_t got;
    while ((got = std::fread(piece, 1, sizeof piece, file)) > 0)
        bytes.append(piece, got);
    return bytes;
}

} // namespace

TEST(FormattedOutput, StreamsGetUTF8WhateverTheLocale)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // é and € come out as their two- and three-byte UTF-8 forms, while the character above the
    // 16-bit range comes out as EF BF BD, the UTF-8 of U+FFFD.
    const wchar_t text[] = { L'\u00E9', L'\u20AC', 0x1F600, 0 };
    int result = CuFPrintf(file, L"%ls %hs %s %d|", text, "narrow", "plain", 42);
    // The result counts characters, not bytes: 3 wide, a space, 6, a space, 5, a space, 2 and the
    // bar make 20.
    EXPECT_EQ(result, 20);
    // The stream stays byte-oriented: narrow output after wide text is not dropped.
    std::fputs("tail", file);
    EXPECT_EQ(readAll(file), "\xC3\xA9\xE2\x82\xAC\xEF\xBF\xBD narrow plain 42|tail");
    std::fclose(file);
}

TEST(FormattedOutput, StreamOutputHasNoFixedLength)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::wstring longText(100000, L'\u00E9');
    // A hundred thousand two-byte characters: the result is the character count and the file holds
    // twice as many bytes, far beyond the 16383 cut of the string forms.
    EXPECT_EQ(CuFPrintf(file, L"%ls", longText.c_str()), 100000);
    std::string bytes = readAll(file);
    EXPECT_EQ(bytes.size(), 200000u);
    EXPECT_EQ(bytes.substr(199998), "\xC3\xA9");
    std::fclose(file);
}

// Formats of plain text, "%%" and "%ls" go out without a wide copy of the whole output;
// each must print what the formatter gives, and any other format still goes through it.
TEST(FormattedOutput, PlainFormatsPrintWhatTheFormatterGives)
{
    const wchar_t beyond[] = { L'x', 0x1F600, 0 };
    const wchar_t* const kNull = nullptr;
    struct Row {
        const wchar_t* format;
        const wchar_t* first;
    } rows[] = {
        { L"plain text only\n", L"" },
        { L"100%% sure", L"" },
        { L"%ls", L"caf\u00E9 \u20AC" },
        { L"%ls\n", beyond },
        { L"[%ls|%ls]", L"one" },
        { L"%%%ls%%", L"a" },
        { L"%ls%ls%ls%ls%ls%ls%ls%ls%ls", L"nine" },
        { L"%ls", kNull },
        { L"%5ls|", L"ab" },
        { L"%.2ls|", L"abcd" },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<const void*>(row.format));
        const wchar_t* a = row.first;
        std::wstring expected;
        // CuSPrintf gives the expected text and count for each row; nine equal arguments feed the
        // nine-%ls row, and formats with fewer conversions leave the rest unread.
        int expectedResult = CuSPrintf(expected, row.format, a, a, a, a, a, a, a, a, a);
        FILE* file = std::tmpfile();
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(CuFPrintf(file, row.format, a, a, a, a, a, a, a, a, a), expectedResult);
        // The wide expectation is turned into UTF-8 so it can be compared with the bytes in the
        // file.
        char* bytes = CuStrDupUTF8(expected.c_str());
        EXPECT_EQ(readAll(file), bytes);
        CuFree(bytes);
        std::fclose(file);
    }
}

TEST(FormattedOutput, PrintfWritesToStandardOutput)
{
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // stdout is flushed before descriptor 1 is pointed at the file, so no earlier output lands
    // there, and flushed again before it is put back, so CuPrintf's output reaches the file.
    std::fflush(stdout);
    int saved = dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    dup2(fileno(file), STDOUT_FILENO);
    CuPrintf(L"%ls failed because %ls\n", L"tool", L"caf\u00E9");
    std::fflush(stdout);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_EQ(readAll(file), "tool failed because caf\xC3\xA9\n");
    std::fclose(file);
}

TEST(FormattedOutput, StringFormsCutAt16383)
{
    std::wstring longText(20000, L'x');
    std::wstring wide = L"old";
    // Twenty thousand characters overflow the string form: the result is negative and "old" is
    // replaced by the first 16383 characters.
    EXPECT_LT(CuSPrintf(wide, L"%ls", longText.c_str()), 0);
    EXPECT_EQ(wide, std::wstring(16383, L'x'));
}

TEST(FormattedOutput, NarrowStringForms)
{
    std::string longText(20000, 'y');
    std::string narrow;
    // Unlike the wide CuSPrintf above, the narrow Util::Printf returns the full length of 20000
    // even though it keeps only 16383 characters.
    EXPECT_EQ(Util::Printf(narrow, "%s", longText.c_str()), 20000);
    EXPECT_EQ(narrow, std::string(16383, 'y'));

    std::string out = "a";
    // CuSAppendf keeps "a" and returns only the count it added; CuSPrintf below replaces the whole
    // content.
    EXPECT_EQ(CuSAppendf(out, "%d", 5), 1);
    EXPECT_EQ(out, "a5");
    EXPECT_EQ(CuSPrintf(out, "%s-%d", "x", 7), 3);
    EXPECT_EQ(out, "x-7");
}

TEST(FormattedOutput, WideStringForms)
{
    std::wstring out = L"a";
    // The earlier "a" is replaced; "12" and é make 3 characters.
    EXPECT_EQ(Util::Printf(out, L"%d%ls", 12, L"\u00E9"), 3);
    EXPECT_EQ(out, L"12\u00E9");
    EXPECT_EQ(CuSPrintf(out, L"%hs", "z"), 1);
    EXPECT_EQ(out, L"z");
}

TEST(FormattedOutput, BufferFormStaysTerminatedWhenCut)
{
    wchar_t buffer[8];
    wmemset(buffer, L'#', 8);
    // Eight slots hold seven characters and the terminator: ten digits are cut to "0123456" with a
    // negative result, while exactly seven digits fit and return 7.
    EXPECT_LT(CuSPrintf(buffer, 8, L"%ls", L"0123456789"), 0);
    EXPECT_STREQ(buffer, L"0123456");
    EXPECT_EQ(CuSPrintf(buffer, 8, L"%d", 1234567), 7);
    EXPECT_STREQ(buffer, L"1234567");
    wmemset(buffer, L'#', 8);
    // With a size of 0 nothing is written, not even a terminator, so the '#' is still there.
    EXPECT_LT(CuSPrintf(buffer, 0, L"x"), 0);
    EXPECT_EQ(buffer[0], L'#');
}
