// The directory and last component of wide paths, against coreutils' dirname and
// basename where the system's POSIX rules agree with them, pinned by hand where not.
#include "core/path_components.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "support/program_output.h"

namespace {

using fixture::ProgramOutput;

// Copies each char into a wchar_t, which is right only for ASCII; every path used with it is
// ASCII.
std::wstring widened(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// Splits on newlines; a last line without a newline is still kept.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

} // namespace

TEST(PathComponents, AgreeWithCoreutils)
{
    const std::vector<std::string> paths = {
        "/usr/lib/x",
        "/usr/lib/",
        "/usr//lib//",
        "/a/b/c",
        "a//b",
        "a",
        "a/",
        "./a",
        "..",
        "/..",
        "/",
        "///",
        "usr/",
        "///a///b///",
        "a/b/../c",
        "/tmp/x.tar.gz",
        " spaced / name ",
    };
    // "--" makes every path an operand even if it starts with '-'; basename needs -a to take more
    // than one operand.
    std::vector<std::string> dirnameCommand = { "dirname", "--" };
    std::vector<std::string> basenameCommand = { "basename", "-a", "--" };
    dirnameCommand.insert(dirnameCommand.end(), paths.begin(), paths.end());
    basenameCommand.insert(basenameCommand.end(), paths.begin(), paths.end());
    std::vector<std::string> directories = linesOf(ProgramOutput(dirnameCommand));
    std::vector<std::string> lastComponents = linesOf(ProgramOutput(basenameCommand));
    // Output lines are matched to paths by index, so the counts must agree before any row is
    // compared.
    ASSERT_EQ(directories.size(), paths.size());
    ASSERT_EQ(lastComponents.size(), paths.size());

    for (std::size_t i = 0; i < paths.size(); ++i) {
        std::wstring path = widened(paths[i]);
        wchar_t out[256];
        // Both functions return the buffer given to them; 256 is more than any of these paths
        // needs.
        EXPECT_EQ(CuDirname(out, path.c_str(), 256), out);
        EXPECT_EQ(std::wstring(out), widened(directories[i])) << paths[i];
        EXPECT_EQ(CuBasename(out, path.c_str(), 256), out);
        EXPECT_EQ(std::wstring(out), widened(lastComponents[i])) << paths[i];
    }
}

TEST(PathComponents, RowsWhereTheSystemsRulesHold)
{
    struct Row {
        const wchar_t* path;
        const wchar_t* directory;
        const wchar_t* lastComponent;
    };
    // A null path is treated like the empty one, and a leading "//" is kept rather than folded
    // into "/".
    const std::vector<Row> rows = {
        // coreutils answers "" for the last component of the empty path and folds a
        // leading "//" into "/"; POSIX leaves both to the system, which says otherwise.
        { L"", L".", L"." },
        { nullptr, L".", L"." },
        { L"//", L"//", L"/" },
        { L"//a", L"//", L"a" },
        { L"//a/", L"//", L"a" },
        // The system splits the path's UTF-8 bytes: every character comes back as itself,
        // whatever its low byte ('/' for U+012F, 0 for U+0100).
        { L"/x/\u00C3\u00A9", L"/x", L"\u00C3\u00A9" },
        { L"/caf\u00E9/\u4E2D", L"/caf\u00E9", L"\u4E2D" },
        { L"a\u012Fb", L".", L"a\u012Fb" },
        { L"/usr/lib\u0100/x", L"/usr/lib\u0100", L"x" },
    };
    for (const Row& row : rows) {
        wchar_t out[64];
        EXPECT_STREQ(CuDirname(out, row.path, 64), row.directory) << (row.path ? row.path : L"(null)");
        EXPECT_STREQ(CuBasename(out, row.path, 64), row.lastComponent) << (row.path ? row.path : L"(null)");
    }
}

TEST(PathComponents, OutputKeepsItsCapacity)
{
    wchar_t out[8];
    std::wmemset(out, L'#', 8);
    // The capacity counts the terminator: 3 cuts "bcdef" to "bc", leaves out[3] untouched, and
    // cuts "/usr/lib" to "/u".
    EXPECT_EQ(CuBasename(out, L"/a/bcdef", 3), out);
    EXPECT_STREQ(out, L"bc");
    EXPECT_EQ(out[3], L'#');
    EXPECT_STREQ(CuDirname(out, L"/usr/lib/x", 3), L"/u");
    wchar_t unlimited[16];
    // A capacity of 0 means no limit, not an empty buffer.
    EXPECT_STREQ(CuDirname(unlimited, L"/usr/lib/x", 0), L"/usr/lib");
}

TEST(PathComponents, WithoutOutputTheWholePartIsAllocated)
{
    std::wstring component(3000, L'c');
    std::wstring path = L"/base/" + component + L"/";
    // With no output buffer the whole component is allocated whatever the capacity, here 3000
    // characters with the trailing slash dropped, and the caller frees it with CuFree.
    wchar_t* last = CuBasename(nullptr, path.c_str(), 3);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(std::wstring(last), component);
    CuFree(last);
    wchar_t* directory = CuDirname(nullptr, path.c_str(), 0);
    ASSERT_NE(directory, nullptr);
    EXPECT_STREQ(directory, L"/base");
    CuFree(directory);
    // Non-ASCII characters survive the round trip through the system's bytes and come back
    // decoded.
    wchar_t* decoded = CuBasename(nullptr, L"/x/\u00E9\u20AC", 0);
    ASSERT_NE(decoded, nullptr);
    EXPECT_STREQ(decoded, L"\u00E9\u20AC");
    CuFree(decoded);
}

TEST(PathComponents, APathWithoutBytesForTheSystemGivesNull)
{
    wchar_t out[8] = L"kept";
    // Both paths hold a character the conversion gives no system bytes for, so the result is null
    // and the given buffer keeps "kept".
    EXPECT_EQ(CuDirname(out, L"/a/b\uFFFF", 8), nullptr);
    EXPECT_EQ(CuBasename(nullptr, L"/a/b\U0001F600", 0), nullptr);
    EXPECT_STREQ(out, L"kept");
}
