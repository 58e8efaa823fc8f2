// File information on real files in a temporary folder: the joined and base names, the
// status fetched once, and listings checked against python3's os.listdir order.
#include "io/file_info.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/python_reference.h"
#include "support/streams.h"
#include "support/temporary_directory.h"

namespace {

using fixture::TemporaryDirectory;

namespace fs = std::filesystem;

// Each byte becomes one wide character, so only ASCII text keeps its meaning; every path widened
// here is built from ASCII names.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

std::vector<std::wstring> listing(const std::wstring& path)
{
    Util::FileInfo info(path.c_str());
    // What ListFiles returns is dereferenced unchecked, so the tests below rely on it giving a
    // list, empty for a plain file or a missing path.
    return *info.ListFiles();
}

// The names os.listdir gives, one a line, in the system's order.
std::vector<std::wstring> systemOrder(const std::string& directory)
{
    // The directory is pasted between single quotes into the Python source, so it must contain no
    // quote or backslash.
    std::string lines = fixture::runPython("import os\nfor n in os.listdir('" + directory + "'): print(n)\n");
    std::vector<std::wstring> names;
    // Only text ended by '\n' is taken; print ends every name with one, so no name is lost.
    for (std::size_t start = 0, end; (end = lines.find('\n', start)) != std::string::npos; start = end + 1)
        names.push_back(widen(lines.substr(start, end - start)));
    return names;
}

} // namespace

TEST(FileInfo, JoinsWithOneSeparatorAndFindsTheBaseName)
{
    // A separator is always added between the parts, even after a trailing '/', giving a double
    // one.
    EXPECT_EQ(Util::FileInfo(L"/tmp/", L"x").path, L"/tmp//x");
    EXPECT_EQ(Util::FileInfo(L"/tmp", L"x").path, L"/tmp/x");
    struct Row {
        const wchar_t* path;
        const wchar_t* base;
    };
    // The base is what follows the last '/': a trailing '/' leaves it empty, and '\\' is no
    // separator.
    for (const Row& row : std::vector<Row> {
             { L"/a/b", L"b" }, { L"b", L"b" }, { L"/a/", L"" }, { L"", L"" }, { L"a\\b", L"a\\b" } }) {
        Util::FileInfo info(row.path);
        EXPECT_STREQ(info.GetBaseName(), row.base) << row.path;
        // Building a FileInfo and asking its base name fetch no status.
        EXPECT_EQ(info.statDone, 0);
    }
}

TEST(FileInfo, FetchesTheStatusOnce)
{
    TemporaryDirectory temporary;
    // A name beyond ASCII reaches the system as its UTF-8 bytes.
    std::string file = temporary.path() + "/\xC3\xA9t\xC3\xA9";
    std::ofstream(file) << "x";
    // The wide name must reach the system as the UTF-8 bytes the file was made with, or the status
    // check fails.
    Util::FileInfo info((temporary.widePath() + L"/\u00E9t\u00E9").c_str());
    info.checkStats();
    ASSERT_EQ(info.statDone, 1);
    EXPECT_EQ(info.statOk, 1);
    EXPECT_TRUE(S_ISREG(info.statData.st_mode));
    fs::remove(file);
    // The status is kept from the first call: with the file gone, statOk stays 1.
    info.checkStats();
    EXPECT_EQ(info.statOk, 1);

    Util::FileInfo missing((temporary.widePath() + L"/missing").c_str());
    missing.checkStats();
    // statDone is set even when the status call fails.
    EXPECT_EQ(missing.statDone, 1);
    EXPECT_EQ(missing.statOk, 0);
}

TEST(FileInfo, ListsTheEntriesDirectlyInTheDirectory)
{
    TemporaryDirectory temporary;
    std::string root = temporary.path() + "/d";
    fs::create_directories(root + "/s");
    for (const char* name : { "/x", "/s/y", "/.hidden" })
        std::ofstream(root + name) << name;
    EXPECT_EQ(listing(widen(root)), systemOrder(root));
    // x, s and .hidden: y lies inside s and is not listed.
    EXPECT_EQ(listing(widen(root)).size(), 3u);

    EXPECT_TRUE(listing(widen(root + "/x")).empty());
    EXPECT_TRUE(listing(widen(root + "/missing")).empty());
}

TEST(FileInfo, ListsEntriesByTheirCanonicalLastComponent)
{
    TemporaryDirectory temporary;
    // a:b is listed as b and a\\c as c.
    for (const char* name : { "a:b", "a\\c", "plain", "..\\..\\..\\..\\..\\..\\..\\..\\..\\climbs" })
        std::ofstream(temporary.path() + "/" + name) << name;
    std::vector<std::wstring> names = listing(temporary.widePath());
    // Sorted, since the listing follows the directory's own order.
    std::sort(names.begin(), names.end());
    // The entry that climbs above the root is the only one left out.
    EXPECT_EQ(names, (std::vector<std::wstring> { L"b", L"c", L"plain" }));
}

TEST(FileInfo, ADirectoryAboveTheRootIsRefused)
{
    // A prefix test: rfind from position 0 matches only at the start of the thrown text.
    EXPECT_EQ(fixture::thrownText([] { listing(L"/.."); }).rfind(L"Illegal path: ", 0), 0u);
}
