// Case conversion, prefix and suffix tests and joining, in their 8-bit and wide forms.
#include "core/string_utils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::wstring widened(const char* ascii)
{
    // Widens byte by byte up to the first NUL, which is right only for ASCII text.
    return std::wstring(ascii, ascii + std::char_traits<char>::length(ascii));
}

} // namespace

TEST(StringUtils, PrefixAndSuffixTestsTakeThePatternFirst)
{
    // The pattern is the first argument and the text the second; the four columns are the expected
    // results of StartsWith, StartsWithI, EndsWith and EndsWithI.
    struct Row {
        const char* pattern;
        const char* text;
        int startsWith, startsWithI, endsWith, endsWithI;
    };
    // '_' and DEL, like '@' and '`', differ only in the 0x20 bit, so folding case by that bit
    // alone would wrongly match them; a null pattern acts like the empty one and a null text
    // matches nothing.
    const std::vector<Row> rows = {
        { "ab", "abc", 1, 1, 0, 0 },
        { "abc", "ab", 0, 0, 0, 0 },
        { "abc", "abc", 1, 1, 1, 1 },
        { "b", "abc", 0, 0, 0, 0 },
        { "txt", "a.txt", 0, 0, 1, 1 },
        { ".TXT", "a.txt", 0, 0, 0, 1 },
        { "AB", "abc", 0, 1, 0, 0 },
        // The empty pattern prefixes only the empty text but ends every text.
        { "", "", 1, 1, 1, 1 },
        { "", "abc", 0, 0, 1, 1 },
        // '_' and '@' sit next to the letters but are no case of them.
        { "_", "\x7f", 0, 0, 0, 0 },
        { "@", "`", 0, 0, 0, 0 },
        { nullptr, "", 1, 1, 1, 1 },
        { nullptr, "a", 0, 0, 1, 1 },
        { "a", nullptr, 0, 0, 0, 0 },
    };
    for (const Row& row : rows) {
        std::string label
            = std::string(row.pattern ? row.pattern : "(null)") + " / " + (row.text ? row.text : "(null)");
        EXPECT_EQ(CuStrStartsWith(row.pattern, row.text), row.startsWith) << label;
        EXPECT_EQ(CuStrStartsWithI(row.pattern, row.text), row.startsWithI) << label;
        EXPECT_EQ(CuStrEndsWith(row.pattern, row.text), row.endsWith) << label;
        EXPECT_EQ(CuStrEndsWithI(row.pattern, row.text), row.endsWithI) << label;

        // The same rows test the wide forms; a null row passes a null pointer, not the empty
        // string, so null handling is tested in wide too.
        std::wstring pattern = row.pattern ? widened(row.pattern) : L"";
        std::wstring text = row.text ? widened(row.text) : L"";
        const wchar_t* widePattern = row.pattern ? pattern.c_str() : nullptr;
        const wchar_t* wideText = row.text ? text.c_str() : nullptr;
        EXPECT_EQ(CuStrStartsWith(widePattern, wideText), row.startsWith) << label;
        EXPECT_EQ(CuStrStartsWithI(widePattern, wideText), row.startsWithI) << label;
        EXPECT_EQ(CuStrEndsWith(widePattern, wideText), row.endsWith) << label;
        EXPECT_EQ(CuStrEndsWithI(widePattern, wideText), row.endsWithI) << label;
    }
}

TEST(StringUtils, CaseIgnoredOnlyForAsciiLetters)
{
    // Only ASCII letters fold: é against É fails in wide and in single-byte text, while "Fé" ends
    // "café" because F folds and é is the same character.
    EXPECT_EQ(CuStrStartsWithI(L"\u00E9", L"\u00C9t\u00E9"), 0);
    EXPECT_EQ(CuStrEndsWithI(L"\u00C9", L"caf\u00E9"), 0);
    EXPECT_EQ(CuStrEndsWithI(L"F\u00E9", L"caf\u00E9"), 1);
    EXPECT_EQ(CuStrStartsWithI("\xC9", "\xE9t\xE9"), 0);
}

TEST(StringUtils, CaseConversionInPlace)
{
    // Both conversions work in place and return the pointer they are given; digits, spaces and the
    // bytes E9 and C9 are left as they are, and null in gives null out.
    char narrow[] = "Mixed Case 123 \xE9\xC9";
    EXPECT_EQ(CuStrToUpper(narrow), narrow);
    EXPECT_STREQ(narrow, "MIXED CASE 123 \xE9\xC9");
    EXPECT_EQ(CuStrToLower(narrow), narrow);
    EXPECT_STREQ(narrow, "mixed case 123 \xE9\xC9");

    wchar_t wide[] = L"Mixed Case \u00E9\u00C9";
    EXPECT_EQ(CuStrToUpper(wide), wide);
    EXPECT_STREQ(wide, L"MIXED CASE \u00E9\u00C9");
    EXPECT_EQ(CuStrToLower(wide), wide);
    EXPECT_STREQ(wide, L"mixed case \u00E9\u00C9");

    EXPECT_EQ(CuStrToUpper(static_cast<char*>(nullptr)), nullptr);
    EXPECT_EQ(CuStrToLower(static_cast<wchar_t*>(nullptr)), nullptr);
}

TEST(StringUtils, StandardStringsChangeOnlyUpToTheFirstNul)
{
    // The string holds a NUL inside it: only the characters before it change, "cd" after it stays,
    // and the same string comes back by reference.
    std::string narrow("ab\0cd", 5);
    EXPECT_EQ(&CuStringToUpper(narrow), &narrow);
    EXPECT_EQ(narrow, std::string("AB\0cd", 5));
    narrow = std::string("XY\0ZW", 5);
    EXPECT_EQ(&CuStringToLower(narrow), &narrow);
    EXPECT_EQ(narrow, std::string("xy\0ZW", 5));

    std::wstring wide(L"ab\0cd", 5);
    EXPECT_EQ(&CuStringToUpper(wide), &wide);
    EXPECT_EQ(wide, std::wstring(L"AB\0cd", 5));
    wide = std::wstring(L"XY\0ZW", 5);
    EXPECT_EQ(&CuStringToLower(wide), &wide);
    EXPECT_EQ(wide, std::wstring(L"xy\0ZW", 5));
}

TEST(StringUtils, JoinPutsTheSeparatorBetweenNeighbours)
{
    struct Row {
        std::vector<std::wstring> parts;
        const wchar_t* separator;
        std::wstring joined;
    };
    const std::vector<Row> rows = {
        { {}, L",", L"" },
        { { L"a" }, L",", L"a" },
        { { L"a", L"", L"b" }, L",", L"a,,b" },
        { { L"", L"" }, L";", L";" },
        { { L"x", L"y", L"z" }, L"::", L"x::y::z" },
        { { L"x", L"y" }, L"", L"xy" },
        { { L"x", L"y" }, nullptr, L"xy" },
    };
    for (const Row& row : rows) {
        // Whatever out held before, here "old", is replaced, and the result points at out's own
        // characters.
        std::wstring out = L"old";
        const wchar_t* result = CuStrJoin(row.parts, row.separator, out);
        EXPECT_EQ(result, out.c_str());
        EXPECT_EQ(out, row.joined);
    }
}

TEST(StringUtils, JoinIntoOneOfItsOwnParts)
{
    std::vector<std::wstring> parts = { L"first", L"second" };
    // The output is also the first part, yet the result must use its old value "first" and not
    // what is being written into it.
    CuStrJoin(parts, L"+", parts[0]);
    EXPECT_EQ(parts[0], L"first+second");
}
