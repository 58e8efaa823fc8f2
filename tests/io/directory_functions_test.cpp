// Creating and removing directories in a temporary folder, the temporary directory's
// name, and the running program's file as the system reports it in /proc.
#include "io/directory_functions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/program_output.h"
#include "support/temporary_directory.h"

namespace {

using fixture::ProgramOutput;
using fixture::TemporaryDirectory;

namespace fs = std::filesystem;

std::wstring wide(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

bool isDirectory(const std::string& path) { return fs::is_directory(fs::symlink_status(path)); }

mode_t currentUmask()
{
    mode_t mask = umask(0);
    umask(mask);
    return mask;
}

} // namespace

TEST(DirectoryFunctions, CreatePathMakesTheMissingParents)
{
    TemporaryDirectory temporary;
    const std::string t = temporary.path();
    // a exists beforehand, so the first row has only b and c to make.
    fs::create_directory(t + "/a");
    // A plain file serves both as an existing name of another type and as a parent that cannot
    // hold entries.
    std::ofstream(t + "/plain") << "x";
    struct Row {
        std::string path;
        int result;
        std::vector<std::string> directoriesAfter;
    };
    // Rows run in order on one tree, so each sees what earlier rows made. Each row gives the path,
    // the expected result and the directories that must exist afterwards.
    const std::vector<Row> rows = {
        { t + "/a/b/c", 0, { t + "/a/b", t + "/a/b/c" } },
        { t + "/a/b/c", 0, { t + "/a/b/c" } }, // already there
        { t + "/plain", 0, {} }, // anything under the name counts
        { t + "/n/m/", 0, { t + "/n", t + "/n/m" } },
        // To the system '\' is part of a name; the search for the parent takes it as a separator.
        { t + "/m/x\\y", 0, { t + "/m/x", t + "/m/x\\y" } },
        { t + "/plain/x/y", -1, {} }, // a parent is a plain file
        { "/proc/kit_no_such/x", -1, {} },
        { "", -1, {} },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CuDirCreatePath(wide(row.path).c_str(), -1), row.result) << row.path;
        for (const std::string& directory : row.directoriesAfter)
            EXPECT_TRUE(isDirectory(directory)) << row.path << ": " << directory;
    }
    // The failed row under the plain file must leave nothing behind.
    EXPECT_FALSE(fs::exists(t + "/plain/x"));
}

TEST(DirectoryFunctions, CreateMissingDirectoriesLeavesTheFileOut)
{
    TemporaryDirectory temporary;
    const std::string t = temporary.path();
    std::ofstream(t + "/plain") << "x";
    struct Row {
        std::string path;
        int result;
        std::string directoryAfter; // empty: none expected
    };
    // The last component is taken as a file name and never made. A bare name, a name right under
    // the root and an empty path have no directory to make, so they succeed.
    const std::vector<Row> rows = {
        { t + "/a/b/file.txt", 0, t + "/a/b" },
        { t + "/c/d/", 0, t + "/c/d" },
        { t + "/plain/sub/file.txt", -1, "" },
        { "file.txt", 0, "" },
        { "/file.txt", 0, "" },
        { "", 0, "" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(CuDirCreateMissingDirectories(wide(row.path).c_str(), -1), row.result) << row.path;
        if (!row.directoryAfter.empty()) {
            EXPECT_TRUE(isDirectory(row.directoryAfter)) << row.path;
        }
    }
    EXPECT_FALSE(fs::exists(t + "/a/b/file.txt"));
    EXPECT_FALSE(fs::exists("file.txt"));
    // A null path succeeds here, while CuDirCreatePath fails on an empty one.
    EXPECT_EQ(CuDirCreateMissingDirectories(nullptr, -1), 0);
}

TEST(DirectoryFunctions, CreateTakesTheModeLessTheUmask)
{
    TemporaryDirectory temporary;
    // The mask is read once. Each expected permission is the requested one with the mask's bits
    // cleared: under a mask of 022, 0750 stays 0750 and 0777 becomes 0755.
    const mode_t mask = currentUmask();
    struct Row {
        CuLong mode;
        mode_t permissions;
    };
    const std::vector<Row> rows = {
        { -1, 0777 },
        { 0750, 0750 },
        { 0x10000 | 0700, 0700 }, // only the low 16 bits reach mkdir
        { 01777, 01777 },
    };
    int n = 0;
    for (const Row& row : rows) {
        std::string path = temporary.path() + "/d" + std::to_string(n++);
        ASSERT_EQ(CuDirCreate(wide(path).c_str(), row.mode), 0) << row.mode;
        struct stat info;
        ASSERT_EQ(stat(path.c_str(), &info), 0);
        // Twelve bits are compared, so the sticky bit of 01777 must reach the directory too.
        EXPECT_EQ(info.st_mode & 07777, row.permissions & ~mask) << row.mode;
        EXPECT_EQ(CuDirCreate(wide(path).c_str(), row.mode), -1) << "exists already";
    }
    // The mode also applies to the parent p that the path creates on the way, not only to q.
    EXPECT_EQ(CuDirCreatePath(wide(temporary.path() + "/p/q").c_str(), 0700), 0);
    struct stat info;
    ASSERT_EQ(stat((temporary.path() + "/p").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700 & ~mask);
}

TEST(DirectoryFunctions, RemoveTakesOnlyAnEmptyDirectory)
{
    TemporaryDirectory temporary;
    const std::string t = temporary.path();
    fs::create_directories(t + "/full/inner");
    fs::create_directory(t + "/empty");
    std::ofstream(t + "/plain") << "x";
    // A directory with contents, a plain file and a missing name each fail with -1.
    EXPECT_EQ(CuDirRemove(wide(t + "/full").c_str()), -1);
    EXPECT_EQ(CuDirRemove(wide(t + "/plain").c_str()), -1);
    EXPECT_EQ(CuDirRemove(wide(t + "/missing").c_str()), -1);
    EXPECT_EQ(CuDirRemove(wide(t + "/empty").c_str()), 0);
    EXPECT_FALSE(fs::exists(t + "/empty"));
    EXPECT_TRUE(fs::exists(t + "/full/inner"));
}

TEST(DirectoryFunctions, TemporaryDirectory)
{
    EXPECT_STREQ(CuDirGetTempDirectory(), "/tmp");
    EXPECT_STREQ(CuDirGetC16TempDirectory(), L"/tmp");
}

TEST(DirectoryFunctions, ModuleFileOfTheProgramAndOfALibrary)
{
    const std::string pid = std::to_string(getpid());
    // readlink prints the path the system gives for the running program, followed by a newline.
    std::string program = ProgramOutput({ "readlink", "/proc/" + pid + "/exe" });
    program.pop_back(); // the newline
    const unsigned size = static_cast<unsigned>(program.size());
    // Two spare slots are filled with '#', so any write to the buffer would show.
    std::vector<wchar_t> buffer(size + 2, L'#');
    // A capacity of exactly the path's length leaves no room for the terminator: a 20-character
    // path needs 21 slots, so with 20 the call returns null.
    EXPECT_EQ(CuDirGetModuleDirectory(nullptr, buffer.data(), size), nullptr);
    EXPECT_EQ(buffer[0], L'#') << "a buffer too small stays untouched";
    // One more slot fits, and the call returns the buffer it filled.
    ASSERT_EQ(CuDirGetModuleDirectory(nullptr, buffer.data(), size + 1), buffer.data());
    EXPECT_EQ(std::wstring(buffer.data()), wide(program));

    // The C library's file, as the system maps it into this process.
    const void* address = reinterpret_cast<const void*>(&std::qsort);
    char text[32];
    std::snprintf(
        text, sizeof text, "%lx", static_cast<unsigned long>(reinterpret_cast<std::uintptr_t>(address)));
    // The script finds the line of /proc/<pid>/maps whose address range holds the address and
    // prints its sixth field, the mapped file's path.
    std::string library = ProgramOutput({ "/usr/bin/python3", "-c",
        "import sys\n"
        "a = int(sys.argv[2], 16)\n"
        "for line in open('/proc/' + sys.argv[1] + '/maps'):\n"
        "    f = line.split()\n"
        "    lo, hi = (int(x, 16) for x in f[0].split('-'))\n"
        "    if lo <= a < hi:\n"
        "        print(f[5], end='')\n",
        pid, text });
    ASSERT_FALSE(library.empty());
    wchar_t path[4096];
    ASSERT_EQ(CuDirGetModuleDirectory(address, path, 4096), path);
    // The loader names the file as it was found, the map as it is on disk.
    EXPECT_EQ(fs::canonical(fs::path(std::wstring(path))), fs::canonical(library));
    // The address changed the answer: the library's path is not the program's.
    EXPECT_NE(std::wstring(path), wide(program));
}
