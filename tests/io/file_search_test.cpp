// File search over a fixture tree with a cycle of links, each search checked against GNU
// find with links followed (the same readdir order, the same refusal to enter a directory
// that is its own ancestor), and the getters of the current entry.
#include "io/file_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "core/memory.h"
#include "support/current_directory.h"
#include "support/program_output.h"
#include "support/temporary_directory.h"
#include "support/utf8_text.h"

namespace {

namespace fs = std::filesystem;

// Every entry of a search, in order; empty when it found nothing.
std::vector<std::string> search(
    const std::wstring& directory, const wchar_t* pattern, int recurse, int directoriesOnly)
{
    std::vector<std::string> entries;
    CuFindHandle handle = reinterpret_cast<CuFindHandle>(&entries); // must be overwritten
    int found = CuFindFirstFile(&handle, directory.c_str(), pattern, recurse, directoriesOnly);
    EXPECT_EQ(found == 0, handle == nullptr);
    for (int more = found; more != 0; more = CuFindNextFile(&handle)) {
        wchar_t* path = CuFindGetPathNameExtension(handle, nullptr);
        entries.push_back(utf8(path));
        CuFree(path);
    }
    if (handle != nullptr) {
        EXPECT_EQ(CuFindGetPathNameExtension(handle, nullptr), nullptr);
    }
    CuFindClose(&handle);
    EXPECT_EQ(handle, nullptr);
    return entries;
}

// What find -L lists with the given tests, each path's directory resolved as the search
// resolves it.
std::vector<std::string> findLists(const std::string& root, const std::vector<std::string>& tests)
{
    std::string script = (fs::path(__FILE__).parent_path() / "find_reference.py").string();
    std::vector<std::string> command = { "/usr/bin/python3", script, root };
    command.insert(command.end(), tests.begin(), tests.end());
    std::vector<std::string> paths;
    std::istringstream lines(ProgramOutput(command));
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("loop ", 0) == 0)
            continue;
        fs::path path = line.substr(line.find(' ') + 1);
        paths.push_back((fs::canonical(path.parent_path()) / path.filename()).string());
    }
    return paths;
}

// a.txt, b.doc and s holding c.txt and deeper/d.txt, a link back to the top inside s and
// a link to s beside it, files whose names start with '.' or differ in case, a link to a
// file, a dangling link and a FIFO.
void makeTree(const std::string& root)
{
    fs::create_directories(root + "/s/deeper");
    for (const char* name : { "a.txt", "b.doc", "s/c.txt", "s/deeper/d.txt", ".hidden.txt", "X.TXT" })
        std::ofstream(root + "/" + name) << name;
    fs::create_symlink("..", root + "/s/loop");
    fs::create_symlink("s", root + "/to-s");
    fs::create_symlink("a.txt", root + "/to-a.txt");
    fs::create_symlink("missing", root + "/dangling.txt");
    ASSERT_EQ(mkfifo((root + "/fifo.txt").c_str(), 0600), 0);
}

} // namespace

using FileSearch = CurrentDirectory;

TEST_F(FileSearch, FindsWhatFindFinds)
{
    TemporaryDirectory temporary;
    const std::string root = temporary.path() + "/tree";
    makeTree(root);
    struct Row {
        const wchar_t* pattern;
        int recurse;
        int directoriesOnly;
        std::vector<std::string> findTests;
    };
    const std::vector<Row> rows = {
        { L"*.txt", 1, 0, { "-type", "f", "-name", "*.txt" } },
        { L"*.txt", 0, 0, { "-maxdepth", "1", "-type", "f", "-name", "*.txt" } },
        { L"*", 1, 0, { "-type", "f" } },
        { L"?.doc", 1, 0, { "-type", "f", "-name", "?.doc" } },
        { L"*.TXT", 1, 0, { "-type", "f", "-name", "*.TXT" } },
        { L"*", 0, 1, { "-maxdepth", "1", "-type", "d" } },
        { L"*.none", 1, 1, { "-maxdepth", "1", "-type", "d" } },
    };
    fs::path before = fs::current_path();
    for (const Row& row : rows) {
        std::vector<std::string> expected = findLists(root, row.findTests);
        EXPECT_EQ(search(wide(root), row.pattern, row.recurse, row.directoriesOnly), expected)
            << utf8(row.pattern) << " " << row.recurse << row.directoriesOnly;
        EXPECT_EQ(fs::current_path(), before);
    }
    // The example: a.txt and s/c.txt, with the deeper file and those through the links.
    std::vector<std::string> texts = search(wide(root), L"*.txt", 1, 0);
    EXPECT_EQ(std::count(texts.begin(), texts.end(), root + "/s/c.txt"), 2);

    EXPECT_TRUE(search(wide(root), L"*.none", 1, 0).empty());
    EXPECT_TRUE(search(wide(root + "/missing"), L"*", 1, 0).empty());
    // Names that are not UTF-8, or spell '/' in an overlong form, are no entries.
    fs::create_directory(root + "/odd");
    for (const char* name : { "ok.txt", "\xC0\xAFx.txt", "\xFF.txt" })
        std::ofstream(root + "/odd/" + name) << "x";
    EXPECT_EQ(search(wide(root + "/odd"), L"*", 0, 0), (std::vector<std::string> { root + "/odd/ok.txt" }));
    EXPECT_TRUE(search(wide(root + "/a.txt"), L"*", 1, 0).empty());
    // A relative directory gives absolute entries.
    enter(root);
    EXPECT_EQ(search(L"s/deeper", L"*", 0, 0), (std::vector<std::string> { root + "/s/deeper/d.txt" }));
}

TEST(FileSearchEntry, TakesTheCurrentEntryApart)
{
    TemporaryDirectory temporary;
    struct Row {
        const char* name;
        const wchar_t* nameOnly;
        const wchar_t* extension;
    };
    const std::vector<Row> rows = {
        { "archive.tar.gz", L"archive.tar", L".gz" },
        { "README", L"README", L"" },
        { ".profile", L"", L".profile" },
    };
    for (const Row& row : rows) {
        std::string directory = temporary.path() + "/" + row.name + ".d";
        fs::create_directory(directory);
        std::ofstream(directory + "/" + row.name) << "x";
        CuFindHandle handle = nullptr;
        ASSERT_EQ(CuFindFirstFile(&handle, wide(directory).c_str(), L"*", 0, 0), 1) << row.name;
        struct Getter {
            wchar_t* (*get)(CuFindHandle, wchar_t*);
            std::wstring expected;
        };
        for (const Getter& getter : std::vector<Getter> {
                 { CuFindGetPathNameExtension, wide(directory + "/" + row.name) },
                 { CuFindGetPath, wide(directory) },
                 { CuFindGetNameExtension, wide(row.name) },
                 { CuFindGetName, row.nameOnly },
                 { CuFindGetExtension, row.extension },
             }) {
            wchar_t* copy = getter.get(handle, nullptr);
            EXPECT_EQ(std::wstring(copy), getter.expected) << row.name;
            CuFree(copy);
            wchar_t buffer[4096];
            EXPECT_EQ(getter.get(handle, buffer), buffer);
            EXPECT_EQ(std::wstring(buffer), getter.expected) << row.name;
        }
        EXPECT_EQ(CuFindNextFile(&handle), 0);
        for (auto get : { CuFindGetPathNameExtension, CuFindGetPath, CuFindGetNameExtension, CuFindGetName,
                 CuFindGetExtension })
            EXPECT_EQ(get(handle, nullptr), nullptr);
        EXPECT_EQ(CuFindNextFile(&handle), 0);
        CuFindClose(&handle);
    }
    CuFindClose(nullptr);
    EXPECT_EQ(CuFindNextFile(nullptr), 0);
}
