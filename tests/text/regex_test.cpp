// Tests of CuPRegex and CuStrSplit: span lists checked against python3's re, wide
// subjects, the empty-match rules of gmatch, split and CuStrSplit, independent copies,
// every failure text, and subjects beyond the reach of 32-bit offsets.
#include "text/regex.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

#include "support/python_reference.h"

namespace {

using Spans = CuPRegex::Spans;

// Writes each start,end pair separated by blanks, the form the python script prints, and "none"
// for an empty list, the script's word for no match; an unset group shows as -1,-1.
std::string shown(const Spans& spans)
{
    std::string text;
    for (auto [start, end] : spans)
        text += (text.empty() ? "" : " ") + std::to_string(start) + "," + std::to_string(end);
    return text.empty() ? "none" : text;
}

// Each byte becomes the wide character of the same value, 0x80 to 0xFF included because the loop
// reads it as unsigned char, so a row run on wide text should give the same spans as on its bytes.
std::wstring latin1(const std::string& bytes)
{
    std::wstring text;
    for (unsigned char byte : bytes)
        text += static_cast<wchar_t>(byte);
    return text;
}

// Two lowercase hex digits per byte, which bytes.fromhex reads back, so quotes, backslashes and
// high bytes reach python unchanged; digits holds the two digits and snprintf's terminator.
std::string hex(const std::string& bytes)
{
    std::string text;
    char digits[3];
    for (unsigned char byte : bytes) {
        std::snprintf(digits, sizeof digits, "%02x", byte);
        text += digits;
    }
    return text;
}

// The text of the exception that running the action throws, or "no exception".
template <class Action> std::string failure(Action action)
{
    // Only CuPRegex::exception is caught here; any other exception propagates out of failure.
    try {
        action();
    } catch (const CuPRegex::exception& e) {
        return e.what();
    }
    return "no exception";
}

// start is given to match as the offset to begin at, and to python's search as its pos, for the
// same row.
struct MatchRow {
    std::string pattern;
    std::string subject;
    unsigned start;
};

// Patterns in the syntax that PCRE2 and python's re share. python reports every group;
// the list holds them up to the highest-numbered one that took part.
TEST(RegexMatch, SpanListsAgreeWithPythonRe)
{
    // The row "^abc" from 3 shows that ^ does not anchor at a start offset past 0, and "(?<=a)b"
    // from 1 that a lookbehind may read the byte before the offset, as in python.
    const std::vector<MatchRow> rows = {
        { "b", "Ab", 0 },
        { "(a)|(b)", "b", 0 },
        { "(a)|(b)", "a", 0 },
        { "(a)(x)?(b)", "zab", 0 },
        { "(a)(x)?(b)?", "a", 0 },
        { "(x)?y", "y", 0 },
        { "(\\d+)-(\\d+)", "tel 12-345 or 6-7", 0 },
        { "(\\d+)-(\\d+)", "tel 12-345 or 6-7", 5 },
        { "(\\d+)-(\\d+)", "tel 12-345 or 6-7", 11 },
        { "^abc", "abcabc", 0 },
        { "^abc", "abcabc", 3 },
        { "abc$", "abcabc", 0 },
        { "c$", "abc\n", 0 },
        { "(?:ab)+", "xxababab", 0 },
        { "(a|ab)(c|bcd)(d*)", "abcd", 0 },
        { "[^,]+", ",,one,two", 0 },
        { "\\bfoo\\b", "foobar foo", 0 },
        { "(?i)HeLLo", "say hello", 0 },
        { "a.c", "a\nc abc", 0 },
        { "((a)|b)+", "abab", 0 },
        { "(?=(a))a", "ba", 0 },
        { "(?<=a)b", "abab", 1 },
        { "(?<=a)b", "abab", 2 },
        { "a{2,3}", "aaaa", 0 },
        { "(.*),(.*)", "k,v,w", 0 },
        { "(.*?),", "k,v,w", 0 },
        { "x*", "abc", 0 },
        { "x*", "abc", 3 },
        { "", "", 0 },
        { "^$", "", 0 },
        { "\\s+(\\S+)", "drwxr-xr-x  2 ftp  ftp  4096 Nov  6 08:49 pub", 10 },
        { "^([-dl])([rwxsStT-]{9})\\s+(\\d+)\\s+(\\S+)\\s+(\\S+)\\s+(\\d+)\\s+(\\w{3})\\s+(\\d+)\\s+(\\S+)"
          "\\s+(.*)$",
            "-rw-r--r--   1 ftp      ftp          1024 Jan 15  2004 readme.txt", 0 },
        { "\xe9+", "caf\xe9\xe9!", 0 },
        { "[\\x80-\\xff]", "plain \x81 byte", 0 },
        { "q", "no such letter", 0 },
        { "(a)|b", "b", 0 },
    };
    // One script holds every row so python starts once; it prints one line per row, in row order,
    // which the loop below reads back line by line.
    std::string script = "import re\nrows = [\n";
    for (const MatchRow& row : rows)
        script += "  (bytes.fromhex('" + hex(row.pattern) + "'), bytes.fromhex('" + hex(row.subject) + "'), "
            + std::to_string(row.start) + "),\n";
    // A group that took no part has the span (-1, -1); top is the highest group that did, so
    // "(a)|b" on "b" prints only "0,1" while "(a)|(b)" prints "0,1 -1,-1 0,1", and the span list
    // from match must be cut the same way.
    script += "]\n"
              "for p, s, start in rows:\n"
              "    m = re.compile(p).search(s, start)\n"
              "    if m is None:\n"
              "        print('none')\n"
              "        continue\n"
              "    top = max([0] + [i for i in range(m.re.groups + 1) if m.span(i) != (-1, -1)])\n"
              "    print(' '.join('%d,%d' % m.span(i) for i in range(top + 1)))\n";
    std::istringstream expected(fixture::runPython(script));
    for (const MatchRow& row : rows) {
        std::string line;
        // A missing line means the script ended early; the assertion stops the test instead of
        // comparing every later row with an empty line.
        ASSERT_TRUE(std::getline(expected, line));
        // Each row runs four ways, narrow pattern on std::string, on a C string and on wide text,
        // then wide pattern on a wide C string, and all must print python's line; latin1 keeps
        // every byte's value, so rows with bytes above 0x7F must hold for wide text too.
        CuPRegex re(row.pattern, 0);
        EXPECT_EQ(shown(re.match(row.subject, row.start)), line) << row.pattern << " on " << row.subject;
        EXPECT_EQ(shown(re.match(row.subject.c_str(), row.start)), line)
            << row.pattern << " on " << row.subject;
        EXPECT_EQ(shown(re.match(latin1(row.subject), row.start)), line)
            << row.pattern << " on wide " << row.subject;
        CuPRegex wide(latin1(row.pattern), 0);
        EXPECT_EQ(shown(wide.match(latin1(row.subject).c_str(), row.start)), line)
            << "wide " << row.pattern << " on wide " << row.subject;
    }
}

// "(a)|(b)" on "b" leaves group 1 unset: matched is 1 only for a group that took part and 0 for an
// unset one or an index past the list such as 3; match_length is -1 in both cases; substr gives ""
// for an unset group but throws for an index past the list.
TEST(RegexMatch, UnsetSubpatternsAndTheReadersOfASpanList)
{
    CuPRegex re("(a)|(b)", 0);
    Spans spans = re.match("b", 0);
    EXPECT_EQ(shown(spans), "0,1 -1,-1 0,1");
    EXPECT_EQ(CuPRegex::matched(spans, 0), 1);
    EXPECT_EQ(CuPRegex::matched(spans, 1), 0);
    EXPECT_EQ(CuPRegex::matched(spans, 3), 0);
    EXPECT_EQ(CuPRegex::match_length(spans, 2), 1);
    EXPECT_EQ(CuPRegex::match_length(spans, 1), -1);
    EXPECT_EQ(CuPRegex::match_length(spans, 3), -1);
    EXPECT_EQ(CuPRegex::substr("b", spans, 1), "");
    EXPECT_EQ(CuPRegex::substr(std::string("b"), spans, 2), "b");
    EXPECT_EQ(CuPRegex::substr(std::wstring(L"b"), spans, 0), L"b");
    EXPECT_EQ(CuPRegex::substr(std::string("b"), spans), (std::vector<std::string> { "b", "", "b" }));
    EXPECT_EQ(CuPRegex::substr(std::wstring(L"b"), spans), (std::vector<std::wstring> { L"b", L"", L"b" }));
    EXPECT_EQ(failure([&] { CuPRegex::substr("b", spans, 3); }), "bad substring index");
    EXPECT_EQ(failure([&] { CuPRegex::substr(std::string("b"), spans, 3); }), "bad substring index");
    EXPECT_EQ(failure([&] { CuPRegex::substr(std::wstring(L"b"), spans, 3); }), "bad substring index");
}

TEST(RegexMatch, SpansOfAnotherTextAreCutAtItsEnd)
{
    // The spans come from "abcd", group 0 at 2,3 and group 1 at 3,4; substr takes them as offsets
    // into whatever text it is given, so "ab" yields nothing for group 0 and "abcx" yields "x" for
    // group 1.
    Spans spans = CuPRegex("c(d)", 0).match("abcd", 0);
    EXPECT_EQ(CuPRegex::substr("ab", spans, 0), "");
    EXPECT_EQ(CuPRegex::substr("abc", spans, 0), "c");
    EXPECT_EQ(CuPRegex::substr(std::string("abcx"), spans, 1), "x");
    EXPECT_EQ(CuPRegex::substr(std::wstring(L"abc"), spans, 0), L"c");
}

// Offsets index the wide text; the pattern sees the low byte of every character, one
// whose low byte is 0 included, so nothing after it is hidden.
TEST(RegexMatch, WideSubjectsAreMatchedOnTheirLowBytes)
{
    CuPRegex b(L"b", 0);
    std::wstring subject = L"Ab";
    Spans spans = b.match(subject, 0);
    EXPECT_EQ(shown(spans), "1,2");
    EXPECT_EQ(CuPRegex::substr(subject, spans, 0), L"b");

    // U+0141 and U+0142 have the low bytes 0x41 and 0x42, 'A' and 'B', so the pattern "AB" matches
    // them and the span 1,3 cuts the original characters back out.
    std::wstring beyondLatin1 = L"x\u0141\u0142y";
    spans = CuPRegex(L"AB", 0).match(beyondLatin1, 0);
    EXPECT_EQ(shown(spans), "1,3");
    EXPECT_EQ(CuPRegex::substr(beyondLatin1, spans, 0), L"\u0141\u0142");

    std::wstring lowByteZero = L"\u0100b";
    // U+0100's low byte is 0, yet b is still found at 1 by match and gmatch, and a pattern of
    // U+0100 matches U+0200 because both narrow to the byte 0.
    EXPECT_EQ(shown(b.match(lowByteZero, 0)), "1,2");
    EXPECT_EQ(shown(b.gmatch(lowByteZero)), "1,2");
    EXPECT_EQ(shown(CuPRegex(L"\u0100", 0).match(L"a\u0200", 0)), "1,2");
}

TEST(RegexMatch, StartOffsets)
{
    // "x*" matches the empty text at offset 3, the end of "abc"; any offset past the end, 4 up to
    // UINT_MAX, gives no match rather than an exception, for narrow, wide and wide C-string
    // subjects.
    CuPRegex re("x*", 0);
    EXPECT_EQ(shown(re.match("abc", 3)), "3,3");
    EXPECT_EQ(shown(re.match("abc", 4)), "none");
    EXPECT_EQ(shown(re.match(std::string("abc"), UINT_MAX)), "none");
    EXPECT_EQ(shown(re.match(std::wstring(L"abc"), 4)), "none");
    EXPECT_EQ(shown(re.match(L"abc", 9)), "none");
}

struct GmatchRow {
    const char* pattern;
    const char* subject;
    const char* spans;
};

TEST(RegexGmatch, OnePairPerMatchAndAnEmptyMatchEndsTheSearch)
{
    // Each match gives only its whole-match pair, groups left out, as "(a)(b)" on "abab" gives 0,2
    // 2,4; the first empty match ends the search, so "a*" on "aaba" gives 0,2, stops at the empty
    // match at 2 and never reports the 'a' at 3, and "x*" gives none at all.
    const GmatchRow rows[] = {
        { "[0-9]+", "a1b22c", "1,2 3,5" },
        { "x*", "abc", "none" },
        { "x*", "axb", "none" },
        { "a*", "aab", "0,2" },
        { "a*", "aaba", "0,2" },
        { "(a)(b)", "abab", "0,2 2,4" },
        { "(a)|(b)", "ba", "0,1 1,2" },
        { ",", "a,b,,c", "1,2 3,4 4,5" },
        { "[0-9]+", "", "none" },
        { "", "", "none" },
        { "q", "abc", "none" },
        { "c$", "abc", "2,3" },
    };
    for (const GmatchRow& row : rows) {
        CuPRegex re(row.pattern, 0);
        EXPECT_EQ(shown(re.gmatch(std::string(row.subject))), row.spans)
            << row.pattern << " on " << row.subject;
        EXPECT_EQ(shown(re.gmatch(latin1(row.subject))), row.spans)
            << row.pattern << " on wide " << row.subject;
    }
}

// For patterns that never match the empty text the rules are those of finditer.
TEST(RegexGmatch, AgreesWithPythonFinditerWithoutEmptyMatches)
{
    // None of these patterns can match the empty text, since each needs at least one character,
    // such as the comma in the fourth row, so gmatch and finditer must list the same spans.
    const std::vector<std::pair<std::string, std::string>> rows = {
        { "[0-9]+", "a1b22c333" },
        { "\\w+", "one, two; three" },
        { "(ab|a)", "aababa" },
        { "\\s*,\\s*", "a , b,c ,d" },
        { "(?<=x)y", "xyxyyx" },
        { "a.", "a\nabaa" },
    };
    // "or 'none'" turns an empty join into the word that shown prints for an empty list.
    std::string script = "import re\n";
    for (const auto& [pattern, subject] : rows)
        script += "print(' '.join('%d,%d' % m.span() for m in re.finditer(bytes.fromhex('" + hex(pattern)
            + "'), bytes.fromhex('" + hex(subject) + "'))) or 'none')\n";
    std::istringstream expected(fixture::runPython(script));
    for (const auto& [pattern, subject] : rows) {
        std::string line;
        ASSERT_TRUE(std::getline(expected, line));
        EXPECT_EQ(shown(CuPRegex(pattern, 0).gmatch(subject)), line) << pattern << " on " << subject;
    }
}

// max 0 means no limit; otherwise it caps the number of pieces kept.
struct SplitRow {
    const char* pattern;
    const char* subject;
    bool keepEmpty;
    unsigned max;
    std::vector<std::string> pieces;
};

TEST(RegexSplit, PiecesBetweenMatches)
{
    // "a,b,,c" without empty pieces and max 3 gives a, b, c: the empty piece between the two
    // commas is dropped and not counted, so the third piece is "c", not ",c"; with empty pieces
    // kept, ",a," and max 2 gives "" and "a,", the last piece holding the rest unsplit. An empty
    // subject gives no pieces, or one empty piece when they are kept.
    const SplitRow rows[] = {
        { ",", "a,b,,c", false, 0, { "a", "b", "c" } },
        { ",", "a,b,,c", false, 2, { "a", "b,,c" } },
        { ",", "a,b,,c", false, 3, { "a", "b", "c" } },
        { ",", "a,b,,c", false, 1, { "a,b,,c" } },
        { ",", "a,,b", true, 0, { "a", "", "b" } },
        { ",", ",a,", true, 0, { "", "a", "" } },
        { ",", ",a,", true, 2, { "", "a," } },
        { ",", ",a,", false, 0, { "a" } },
        { ",", "", false, 0, {} },
        { ",", "", true, 0, { "" } },
        { ",", ",,,", false, 0, {} },
        { ",", ",,,", true, 0, { "", "", "", "" } },
        { "\\s*;\\s*", "x ; y;z", false, 0, { "x", "y", "z" } },
        { "x*", "abc", true, 0, { "abc" } },
        { "-", "abc", false, 0, { "abc" } },
    };
    for (const SplitRow& row : rows) {
        CuPRegex re(row.pattern, 0);
        std::string subject = row.subject;
        // split takes keepEmpty and max in either order; both orders must give the same pieces,
        // for narrow and wide subjects.
        EXPECT_EQ(re.split(subject, row.keepEmpty, row.max), row.pieces)
            << row.pattern << " on " << row.subject;
        EXPECT_EQ(re.split(subject, row.max, row.keepEmpty), row.pieces)
            << row.pattern << " on " << row.subject;
        std::vector<std::wstring> wide;
        for (const std::string& piece : row.pieces)
            wide.push_back(latin1(piece));
        EXPECT_EQ(re.split(latin1(subject), row.keepEmpty, row.max), wide)
            << row.pattern << " on " << row.subject;
        EXPECT_EQ(re.split(latin1(subject), row.max, row.keepEmpty), wide)
            << row.pattern << " on " << row.subject;
    }
}

TEST(RegexSplit, WidePiecesKeepTheirOwnCharacters)
{
    // The pieces are cut from the wide subject itself, so U+00E9 and U+0100 come back whole, not
    // as their low bytes.
    CuPRegex comma(L",", 0);
    // U+012C has the low byte of ',': it is a separator for the pattern.
    EXPECT_EQ(comma.split(std::wstring(L"\u00e9,\u0100\u012cz"), false, 0),
        (std::vector<std::wstring> { L"\u00e9", L"\u0100", L"z" }));
}

struct StrSplitRow {
    const wchar_t* text;
    const wchar_t* pattern;
    std::vector<std::wstring> pieces;
};

// CuStrSplit appends after what out already holds and returns the size of out afterwards, so with
// "before" already there "x=1;y=2" returns 3, and 2 into an empty vector; empty pieces at either
// end or between separators are kept, and an empty text gives one empty piece.
TEST(StrSplit, AppendsEveryPieceEmptyOnesIncluded)
{
    const StrSplitRow rows[] = {
        { L"x=1;y=2", L";", { L"x=1", L"y=2" } },
        { L"a,b,", L",", { L"a", L"b", L"" } },
        { L",a", L",", { L"", L"a" } },
        { L"a,,b", L",", { L"a", L"", L"b" } },
        { L"", L",", { L"" } },
        { L"abc", L"x*", { L"abc" } },
        { L"a1b22c", L"[0-9]+", { L"a", L"b", L"c" } },
        { L"a, b ,c", L"\\s*,\\s*", { L"a", L"b", L"c" } },
        { L"\u00e9;\u0100;z", L";", { L"\u00e9", L"\u0100", L"z" } },
    };
    for (const StrSplitRow& row : rows) {
        std::vector<std::wstring> out = { L"before" };
        std::vector<std::wstring> expected = out;
        expected.insert(expected.end(), row.pieces.begin(), row.pieces.end());
        EXPECT_EQ(CuStrSplit(row.text, row.pattern, out), static_cast<int>(expected.size()));
        EXPECT_EQ(out, expected);
    }
    std::vector<std::wstring> out;
    EXPECT_EQ(CuStrSplit(L"x=1;y=2", L";", out), 2);
}

TEST(StrSplit, APatternThatDoesNotCompileGivesMinusOne)
{
    std::vector<std::wstring> out;
    // A pattern that fails to compile gives -1 and leaves out untouched.
    EXPECT_EQ(CuStrSplit(L"a(b", L"(", out), -1);
    EXPECT_TRUE(out.empty());
}

// A NULL text is the empty text; a NULL pattern is the empty pattern, whose empty match
// at the start leaves the whole text one piece.
TEST(StrSplit, NullTextAndPattern)
{
    const StrSplitRow rows[] = {
        { nullptr, L",", { L"" } },
        { L"a,b", nullptr, { L"a,b" } },
        { nullptr, nullptr, { L"" } },
    };
    for (const StrSplitRow& row : rows) {
        std::vector<std::wstring> out;
        EXPECT_EQ(CuStrSplit(row.text, row.pattern, out), static_cast<int>(row.pieces.size()));
        EXPECT_EQ(out, row.pieces);
    }
}

TEST(RegexCopy, CopiesAreIndependentOfTheirSource)
{
    // source is deleted before either object is used, so the later matches show that the copy and
    // the assigned object each hold a pattern of their own; "(b+)" on "abbc" gives the whole match
    // and group 1, both at 1,3.
    auto* source = new CuPRegex("(b+)", 0);
    CuPRegex copy(*source);
    CuPRegex assigned("z", 0);
    assigned = *source;
    delete source;
    EXPECT_EQ(shown(copy.match("abbc", 0)), "1,3 1,3");
    EXPECT_EQ(shown(assigned.match("abbc", 0)), "1,3 1,3");

    // Giving copy a new pattern leaves the assigned object's pattern as it was.
    copy = "c";
    EXPECT_EQ(shown(copy.match("abbc", 0)), "3,4");
    EXPECT_EQ(shown(assigned.match("abbc", 0)), "1,3 1,3");

    // Self-assignment keeps the pattern usable.
    assigned = assigned;
    EXPECT_EQ(shown(assigned.match("abbc", 0)), "1,3 1,3");
}

TEST(RegexCopy, OptionsTravelWithTheCopyAndTakeEffectAtTheNextCompile)
{
    // Constructed from options alone, with no pattern; the string assignment compiles with the
    // options held at that moment, 0, so the match is case-sensitive.
    CuPRegex caseless(0u);
    caseless = "hello";
    EXPECT_EQ(caseless.options(), 0u);
    EXPECT_EQ(shown(caseless.match("HELLO", 0)), "none");

    const unsigned kCaseless = 0x00000008u; // PCRE2_CASELESS
    // Changing the options does not recompile the pattern already held: "HELLO" still fails until
    // a new pattern is assigned.
    caseless.options(kCaseless);
    EXPECT_EQ(shown(caseless.match("HELLO", 0)), "none");
    caseless = L"hello";
    EXPECT_EQ(shown(caseless.match("HELLO", 0)), "0,5");

    // The copy and the assigned object take the options along with the pattern, and the assigned
    // one matches caselessly at 4,9 in "say HeLLo".
    CuPRegex copy(caseless);
    EXPECT_EQ(copy.options(), kCaseless);
    CuPRegex assigned(0u);
    assigned = caseless;
    EXPECT_EQ(assigned.options(), kCaseless);
    EXPECT_EQ(shown(assigned.match(L"say HeLLo", 0)), "4,9");
}

TEST(RegexFailures, WithoutAPatternMatchingThrows)
{
    // An object made from options has no pattern, and neither has its copy; each kind of matching
    // throws, split with gmatch's text.
    CuPRegex empty(0u);
    CuPRegex copy(empty);
    for (const CuPRegex* re : { &empty, &copy }) {
        EXPECT_EQ(failure([&] { re->match("a", 0); }), "match on unitialized expression");
        EXPECT_EQ(failure([&] { re->match(std::wstring(L"a"), 0); }), "match on unitialized expression");
        EXPECT_EQ(failure([&] { re->gmatch(std::string("a")); }), "gmatch on unitialized expression");
        EXPECT_EQ(failure([&] { re->gmatch(std::wstring(L"a")); }), "gmatch on unitialized expression");
        EXPECT_EQ(failure([&] { re->split(std::string("a"), true, 0); }), "gmatch on unitialized expression");
    }
}

// The text is PCRE2's message, " at: " and the pattern from the offset PCRE2 reports.
TEST(RegexFailures, ACompileFailureNamesTheRestOfThePattern)
{
    struct Row {
        const char* pattern;
        const char* rest;
    };
    // For an unclosed group or class PCRE2's offset is the end of the pattern, so the rest is
    // empty; "a)b" fails at the stray ')' and "x{2,1}y" at the '}'.
    const Row rows[] = {
        { "a(b", "" },
        { "(", "" },
        { "ab[c", "" },
        { "a)b", ")b" },
        { "x{2,1}y", "}y" },
    };
    for (const Row& row : rows) {
        for (bool wide : { false, true }) {
            std::string text = failure([&] {
                if (wide)
                    CuPRegex(latin1(row.pattern), 0);
                else
                    CuPRegex(row.pattern, 0);
            });
            std::string tail = std::string(" at: ") + row.rest;
            // The text must be longer than the tail, so that PCRE2's message stands before " at:
            // ".
            ASSERT_GT(text.size(), tail.size()) << row.pattern << ": " << text;
            EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << row.pattern << ": " << text;
            // find returns the first " at: ", so this checks that the message holds no earlier
            // one.
            EXPECT_EQ(text.find(" at: "), text.size() - tail.size()) << row.pattern << ": " << text;
        }
    }
}

// A NULL wide pattern narrows to the empty pattern, which matches at once.
TEST(RegexCopy, ANullWidePatternIsTheEmptyPattern)
{
    const wchar_t* none = nullptr;
    CuPRegex constructed(none, 0);
    // The empty pattern matches the empty text at the start offset, hence 1,1 from offset 1;
    // gmatch gives none because its first match is empty.
    EXPECT_EQ(shown(constructed.match("abc", 1)), "1,1");
    CuPRegex assigned("x", 0);
    assigned = none;
    EXPECT_EQ(shown(assigned.match("abc", 0)), "0,0");
    EXPECT_EQ(shown(assigned.gmatch(std::string("abc"))), "none");
}

// Backtracking past PCRE2's match limit gives no answer: it is thrown, never taken for
// no match, by every kind of matching; CuStrSplit gives -1.
TEST(RegexFailures, AMatchThatReachesALimitThrows)
{
    CuPRegex re("(\\w+\\s?)+\\.exe$", 0);
    const std::string subject = "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!x.exe";
    const std::string text = "match failed: match limit exceeded";
    // The same pattern matches "x.exe" at once, group 1 at 0,1; from offset 0 of the long subject
    // the '!' stops every split of the 'a's into repetitions short of ".exe", so all are tried and
    // the limit is reached before the search gets to the 'x'.
    EXPECT_EQ(shown(re.match("x.exe", 0)), "0,5 0,1");
    EXPECT_EQ(failure([&] { re.match(subject, 0); }), text);
    EXPECT_EQ(failure([&] { re.match(latin1(subject), 0); }), text);
    EXPECT_EQ(failure([&] { re.gmatch(subject); }), text);
    EXPECT_EQ(failure([&] { re.split(subject, false, 0); }), text);
    EXPECT_EQ(failure([&] { re.split(latin1(subject), false, 0); }), text);
    std::vector<std::wstring> out;
    EXPECT_EQ(CuStrSplit(latin1(subject).c_str(), L"(\\w+\\s?)+\\.exe$", out), -1);
}

TEST(RegexFailures, AFailedAssignmentLeavesNoPatternAndTheObjectUsable)
{
    CuPRegex re("a", 0);
    // The failed assignment throws; afterwards the object holds no pattern, not its old "a", and a
    // new assignment makes it usable again.
    EXPECT_NE(failure([&] { re = "a(b"; }), "no exception");
    EXPECT_EQ(failure([&] { re.match("a", 0); }), "match on unitialized expression");
    re = std::string("b");
    EXPECT_EQ(shown(re.match("ab", 0)), "1,2");
}

// A text of more than 2 GiB: 'a's, then one 'b' and the terminator. One block of 'a's is
// mapped over and over, so the text costs two blocks of memory, not its length.
class LongSubject {
public:
    // bytes is NULL when mapping fails, which text() passes on so the test can skip.
    LongSubject()
        : bytes(mapped())
    {
    }
    ~LongSubject()
    {
        // One munmap of kSize frees the reserved range and every block view placed inside it.
        if (bytes != nullptr)
            munmap(bytes, kSize);
    }
    // NULL when the system could not map it.
    const char* text() const { return bytes; }
    // The terminator in the last byte is not counted.
    std::size_t length() const { return kSize - 1; }

private:
    // 1 << 26 is 64 MiB; 33 blocks make 2214592512 bytes, past INT_MAX, 2147483647.
    static constexpr std::size_t kBlock = std::size_t(1) << 26;
    static constexpr std::size_t kBlocks = 33;
    static constexpr std::size_t kSize = kBlocks * kBlock;

    static char* mapped()
    {
        // A file in memory gives the two blocks a home that mmap can map many times; it is closed
        // once mapped, since the mappings keep it.
        int file = memfd_create("subject", MFD_CLOEXEC);
        if (file < 0)
            return nullptr;
        // ftruncate sizes the file to two blocks before they are written; any failure on the way
        // gives nullptr.
        char* text = ftruncate(file, 2 * kBlock) == 0 && filled(file) ? mappedOver(file) : nullptr;
        close(file);
        return text;
    }
    // The first block all 'a's, the second ending in 'b' and the terminator.
    static bool filled(int file)
    {
        // MAP_SHARED so that the writes reach the file the read-only views will show.
        void* blocks = mmap(nullptr, 2 * kBlock, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
        if (blocks == MAP_FAILED)
            return false;
        char* written = static_cast<char*>(blocks);
        // Both blocks are filled with 'a' first, then the second block's last two bytes are
        // overwritten, so only the final view ends in 'b' and 0.
        std::memset(written, 'a', 2 * kBlock);
        written[2 * kBlock - 2] = 'b';
        written[2 * kBlock - 1] = 0;
        munmap(blocks, 2 * kBlock);
        return true;
    }
    // The first block in every place but the last, which gets the second.
    static char* mappedOver(int file)
    {
        // Reserves one contiguous range of kSize with no access and MAP_NORESERVE, so no memory is
        // committed; each block view is then placed into it with MAP_FIXED.
        void* range = mmap(nullptr, kSize, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (range == MAP_FAILED)
            return nullptr;
        char* text = static_cast<char*>(range);
        for (std::size_t i = 0; i < kBlocks; ++i) {
            // Every slice but the last maps file offset 0, the all-'a' block; the last maps offset
            // kBlock, so the text is kSize - 2 'a's, then 'b' and the terminator.
            off_t from = i + 1 == kBlocks ? kBlock : 0;
            if (mmap(text + i * kBlock, kBlock, PROT_READ, MAP_SHARED | MAP_FIXED, file, from)
                == MAP_FAILED) {
                // On failure the whole range goes, block views already placed included.
                munmap(text, kSize);
                return nullptr;
            }
        }
        return text;
    }

    char* bytes;
};

// Offsets as 32-bit ints would have cut or refused this subject; the whole of it is
// searched, and a match that lies beyond the reach of the span list is refused, never
// passed off as no match.
TEST(RegexMatch, SubjectsLongerThanTwoGigabytes)
{
    LongSubject subject;
    if (subject.text() == nullptr)
        GTEST_SKIP() << "no address space for a subject of 2 GiB";
    ASSERT_GT(subject.length(), std::size_t(INT_MAX));
    // The lookahead reads the whole text up to the 'b' at its end, yet the match itself is 0,1,
    // within reach of the span list.
    EXPECT_EQ(shown(CuPRegex("^a(?=a*b$)", 0).match(subject.text(), 0)), "0,1");
    // "b$" matches at kSize - 2, 2214592510, beyond 2147483647, so the match throws.
    EXPECT_EQ(failure([&] { CuPRegex("b$", 0).match(subject.text(), 0); }), "match offset past 2147483647");
    // length() - 3 is 2214592508, which fits in unsigned but lies past INT_MAX; an 'a' found there
    // is refused, while "c", found nowhere, gives none.
    unsigned beyond = static_cast<unsigned>(subject.length() - 3);
    EXPECT_EQ(
        failure([&] { CuPRegex("a", 0).match(subject.text(), beyond); }), "match offset past 2147483647");
    EXPECT_EQ(shown(CuPRegex("c", 0).match(subject.text(), beyond)), "none");
}

// A std::string of more than 2 GiB must be real memory: it is touched in huge pages where
// the system gives them (a fraction of a second, where 4 KiB pages take seconds), and
// freed at the end of the test. Empty when it cannot be had.
std::string longString(const std::string& head, std::size_t filler, const std::string& tail)
{
    std::string text;
    try {
        // reserve throws bad_alloc when the memory cannot be had; the empty string returned then
        // makes the test skip.
        text.reserve(head.size() + filler + tail.size());
    } catch (const std::bad_alloc&) {
        return text;
    }
    // huge is 2 MiB; the start is rounded up to a multiple of it because madvise needs an aligned
    // address, and the length capacity - huge keeps the range inside the buffer whatever the
    // rounding added.
    const std::size_t huge = std::size_t(2) << 20;
    auto start = (reinterpret_cast<std::uintptr_t>(text.data()) + huge - 1) & ~(huge - 1);
    madvise(reinterpret_cast<void*>(start), text.capacity() - huge, MADV_HUGEPAGE);
    text += head;
    // filler is 2^31 '.'s, which with the head puts the closing ']' at offset 2147483651.
    text.append(filler, '.');
    text += tail;
    return text;
}

// The pieces of a split are texts, so they carry offsets past the span list's; gmatch
// cannot, and refuses. "(?s)\\[.*\\]" runs to the end at once and backs up to the last
// ']', so the pattern costs nothing over the long run.
TEST(RegexSplit, SubjectsLongerThanTwoGigabytes)
{
    // The first comma, the bracketed run and the last comma are the matches; between the first
    // comma and '[' lies an empty piece, kept only in the second split. The bracket match ends at
    // 2147483652, past the span list's reach, so gmatch throws.
    std::string subject = longString("a,[", std::size_t(1) << 31, "]b,c");
    if (subject.empty())
        GTEST_SKIP() << "no memory for a subject of 2 GiB";
    CuPRegex re("(?s)\\[.*\\]|,", 0);
    EXPECT_EQ(re.split(subject, false, 0), (std::vector<std::string> { "a", "b", "c" }));
    EXPECT_EQ(re.split(subject, true, 0), (std::vector<std::string> { "a", "", "b", "c" }));
    EXPECT_EQ(failure([&] { re.gmatch(subject); }), "match offset past 2147483647");
}

} // namespace
