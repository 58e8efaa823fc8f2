// String filters: one table of specs and the strings each accepts or rejects, the
// default that clearing keeps, and a filter spec that does not compile.
#include "text/string_filter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/utf8_text.h"

namespace {

using fixture::utf8;

// Tried from its start, (\w+\s?)+ backtracks through every split of the run of letters.
const wchar_t* const kBacktracking = L"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa!x.exe";

} // namespace

TEST(StringFilter, AcceptsByItsEntriesInOrder)
{
    struct Row {
        const wchar_t* spec;
        std::vector<const wchar_t*> accepted;
        std::vector<const wchar_t*> rejected;
    };
    const std::vector<Row> rows = {
        { nullptr, { L"", L"anything" }, {} },
        { L"", { L"", L"anything" }, {} },
        { L"abc", { L"xabcx", L"abc" }, { L"xyz", L"", L"ABC" } },
        { L"^abc$", { L"abc" }, { L"xabcx" } },
        { L"-tmp", {}, { L"tmp", L"other", L"" } },
        { L"+,-tmp", { L"other", L"", L"TMP" }, { L"tmp", L"a.tmp" } },
        { L"-tmp,+tmpfile", { L"tmpfile.txt" }, { L"tmp.txt", L"other" } },
        { L"+,-tmp,+tmpfile", { L"tmpfile.txt", L"other" }, { L"tmp.txt" } },
        { L"a,,b", { L"a", L"x", L"" }, {} },
        { L"x,+", { L"x", L"y", L"" }, {} },
        { L"+,x", { L"x", L"y" }, {} },
        { L"+,-", {}, { L"x", L"" } },
        { L"a,b", { L"a", L"b", L"ab" }, { L"c" } },
        { L"+a", { L"a" }, { L"b" } },
        { L"+,--x", { L"x", L"" }, { L"a-x" } },
        { L"\\.txt$,-^\\.", { L"a.txt" }, { L".a.txt", L"a.doc" } },
        { L"\u00E9", { L"caf\u00E9" }, { L"cafe" } },
        // Backtracking that reaches the matcher's limit decides nothing: the string does
        // not pass, whether the pattern excludes or includes.
        { L"+,-(\\w+\\s?)+\\.exe$", { L"a.txt" }, { L"x.exe", kBacktracking } },
        { L"(\\w+\\s?)+\\.exe$", { L"x.exe" }, { kBacktracking } },
    };
    for (const Row& row : rows) {
        Util::StringFilter filter(row.spec);
        std::string spec = row.spec != nullptr ? utf8(row.spec) : "(NULL)";
        for (const wchar_t* text : row.accepted)
            EXPECT_EQ(filter.Match(text), 1) << spec << " on '" << utf8(text) << "'";
        for (const wchar_t* text : row.rejected)
            EXPECT_EQ(filter.Match(text), 0) << spec << " on '" << utf8(text) << "'";
    }
}

TEST(StringFilter, ClearingKeepsTheDefault)
{
    Util::StringFilter rejecting(L"abc");
    rejecting.clear();
    EXPECT_EQ(rejecting.Match(L"abc"), 0);
    Util::StringFilter accepting(L"+,-abc");
    accepting.clear();
    EXPECT_EQ(accepting.Match(L"abc"), 1);
    EXPECT_EQ(accepting.Match(nullptr), 1);
}

TEST(StringFilter, AnEntryThatDoesNotCompileIsThrown)
{
    for (const wchar_t* spec : { L"a(", L"+,x,-[" })
        EXPECT_THROW(Util::StringFilter filter(spec), CuPRegex::exception) << utf8(spec);
}
