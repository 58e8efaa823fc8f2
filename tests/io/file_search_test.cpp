// File search over a fixture tree with a cycle of links and over trees far deeper than the
// directories it keeps open, each search checked against GNU find with links followed (the
// same readdir order, the same refusal to enter a directory that is its own ancestor), its
// cost counted in opens and bytes allocated, and the getters of the current entry.
#include "io/file_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <optional>
#include <random>
#include <signal.h>
#include <sstream>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/memory.h"
#include "support/armed_openat.h"
#include "support/counted_allocations.h"
#include "support/current_directory.h"
#include "support/folder_chain.h"
#include "support/forked_child.h"
#include "support/kernel_setting.h"
#include "support/open_descriptors.h"
#include "support/program_output.h"
#include "support/repeated_step.h"
#include "support/resident_size.h"
#include "support/temporary_directory.h"
#include "support/utf8_text.h"

namespace {

using fixture::ArmedChange;
using fixture::becomeNobody;
using fixture::ChildReport;
using fixture::CurrentDirectory;
using fixture::eachRowUnderBothProtections;
using fixture::makeChain;
using fixture::moveLowerLevels;
using fixture::openDescriptors;
using fixture::ProgramOutput;
using fixture::residentKiB;
using fixture::runInChild;
using fixture::sAllocatedBytes;
using fixture::sArmedName;
using fixture::sHeldBytes;
using fixture::sOpenats;
using fixture::sPeakHeldBytes;
using fixture::TemporaryDirectory;
using fixture::utf8;
using fixture::wide;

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
    // Each also from the folder above, as a relative start, and find from there.
    enter(temporary.path());
    fs::path before = fs::current_path();
    for (const Row& row : rows) {
        for (const std::string& start : { root, std::string("tree"), std::string("./tree/s/..") }) {
            std::vector<std::string> expected = findLists(start, row.findTests);
            EXPECT_EQ(search(wide(start), row.pattern, row.recurse, row.directoriesOnly), expected)
                << utf8(row.pattern) << " " << row.recurse << row.directoriesOnly << " from " << start;
            EXPECT_EQ(fs::current_path(), before);
        }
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

namespace {

void makeFile(int directory, const char* name)
{
    close(openat(directory, name, O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
}

std::string chainPath(const std::string& root, int level)
{
    std::string path = root;
    for (int i = 0; i < level; ++i)
        path += "/d";
    return path;
}

std::string lines(const std::vector<std::string>& paths)
{
    std::string text;
    for (const std::string& path : paths)
        text += path + "\n";
    return text;
}

} // namespace

TEST(FileSearchDeep, FindsEveryEntryOfADeepTreeWithFewDescriptors)
{
    TemporaryDirectory temporary;
    const std::string root = fs::canonical(temporary.path()).string();
    // Files at depths 1000, 2000 and 3000; a directory b at depth 1500, holding a chain
    // of its own deeper than the directories kept open, that a link two levels further
    // down leads to again (so that directory is found again by name once the search
    // comes back from b); and a link at depth 2500 to an ancestor, which is not entered.
    const std::string bChain = "/b" + chainPath("", 40);
    makeChain(root, 3000, [](int level, int fd) {
        if (level % 1000 == 0)
            makeFile(fd, ("f" + std::to_string(level) + ".txt").c_str());
        if (level == 1500) {
            mkdirat(fd, "b", 0755);
            int b = openat(fd, "b", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            makeFile(b, "g.txt");
            makeChain("/proc/self/fd/" + std::to_string(b), 40, [](int inner, int innerFd) {
                if (inner == 40)
                    makeFile(innerFd, "h.txt");
            });
            close(b);
        }
        if (level == 1502) {
            symlinkat("../../b", fd, "to-b");
            makeFile(fd, "k.txt");
        }
        if (level == 2500)
            symlinkat("../..", fd, "loop");
    });
    std::vector<std::string> expected
        = { chainPath(root, 1000) + "/f1000.txt", chainPath(root, 2000) + "/f2000.txt",
              chainPath(root, 3000) + "/f3000.txt", chainPath(root, 1500) + "/b/g.txt",
              chainPath(root, 1500) + "/b/g.txt", chainPath(root, 1500) + bChain + "/h.txt",
              chainPath(root, 1500) + bChain + "/h.txt", chainPath(root, 1502) + "/k.txt" };
    std::sort(expected.begin(), expected.end());

    // Under a limit of 256 descriptors, far fewer than the tree's depth.
    ChildReport report = runInChild(
        [&] {
            rlimit limit { 256, 256 };
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0)
                return std::string("setrlimit failed");
            std::size_t before = openDescriptors();
            long opensBefore = sOpenats;
            std::vector<std::string> found = search(wide(root), L"*.txt", 1, 0);
            long opens = sOpenats - opensBefore;
            std::sort(found.begin(), found.end());
            if (openDescriptors() != before)
                return std::string("descriptors left open");
            return std::to_string(opens) + "\n" + lines(found);
        },
        std::chrono::seconds(120));
    ASSERT_TRUE(report.finished);
    std::size_t firstLine = report.text.find('\n');
    ASSERT_NE(firstLine, std::string::npos) << report.text;
    EXPECT_EQ(report.text.substr(firstLine + 1), lines(expected));
    // The 3082 directories visited (b's chain twice), each opened once, and each level set
    // aside found again by its way back, in two opens: finding one again from far away
    // would cost opens along the whole path.
    long opens = std::stol(report.text.substr(0, firstLine));
    std::cout << "opens " << opens << "\n";
    EXPECT_LT(opens, 4 * 3082);
    // The tree's paths are too long for the fixture's own removal.
    ProgramOutput({ "/bin/rm", "-rf", root });
}

namespace {

struct SearchReport {
    bool finished = false; // false: ended for its time or its memory
    std::string text; // one entry a line
    long opens = -1;
};

// The recursive search for "*" and the opens it made, run in a child that is ended when it
// outlives the time given or its resident size grows by 256 MiB: a search that runs away
// must not take the memory of a machine that others share. (An address-space limit does
// not fit the sanitizer's shadow memory.)
SearchReport searchInChild(
    const std::string& root, std::chrono::seconds limit, const std::string& current = "/")
{
    ChildReport child = runInChild(
        [&] {
            if (chdir(current.c_str()) != 0)
                return std::string("0\nno current folder " + current);
            long startKiB = residentKiB("VmRSS");
            std::thread([startKiB] {
                while (residentKiB("VmRSS") < startKiB + 256 * 1024)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                _exit(3);
            }).detach();
            long opensBefore = sOpenats;
            std::string found = lines(search(wide(root), L"*", 1, 0));
            return std::to_string(sOpenats - opensBefore) + "\n" + found;
        },
        limit);
    SearchReport report;
    std::size_t firstLine = child.text.find('\n');
    if (!child.finished || firstLine == std::string::npos)
        return report;
    report.finished = true;
    report.opens = std::stol(child.text.substr(0, firstLine));
    report.text = child.text.substr(firstLine + 1);
    return report;
}

// A chain of directories below from, the first one named as given and each further one
// "c", as deep as given; each path is added to made.
void makeBranch(const std::string& from, const std::string& name, int depth, std::vector<std::string>& made)
{
    std::string path = from + "/" + name;
    for (int level = 0; level < depth; ++level, path += "/c") {
        fs::create_directory(path);
        made.push_back(path);
    }
}

// A tree of deep branches, each starting from a directory made before it, so branches
// fork from one another at any depth; files in some directories, and links from some
// directories to others, absolute or relative, that may lead to an ancestor (a cycle),
// across to another branch or further down.
struct RandomTree {
    unsigned seed;
    int branches;
    int links;
};

void makeRandomTree(const std::string& root, const RandomTree& tree)
{
    std::mt19937 random(tree.seed);
    auto below = [&](std::size_t count) { return random() % count; };
    std::vector<std::string> made = { root };
    fs::create_directory(root);
    for (int branch = 0; branch < tree.branches; ++branch) {
        std::size_t first = made.size();
        makeBranch(
            made[below(made.size())], "b" + std::to_string(branch), 33 + static_cast<int>(below(16)), made);
        for (std::size_t i = first; i < made.size(); ++i)
            if (below(3) == 0)
                std::ofstream(made[i] + "/f" + std::to_string(i) + ".txt") << "x";
    }
    for (int link = 0; link < tree.links; ++link) {
        const std::string& from = made[below(made.size())];
        fs::path to = made[below(made.size())];
        fs::create_symlink(
            below(2) == 0 ? to : to.lexically_relative(from), from + "/l" + std::to_string(link));
    }
}

} // namespace

TEST(FileSearchDeep, FindsWhatFindFindsInRandomDeepTrees)
{
    TemporaryDirectory temporary;
    const std::string top = fs::canonical(temporary.path()).string();
    const std::vector<RandomTree> trees = {
        { 1, 3, 0 },
        { 2, 5, 2 },
        { 3, 4, 4 },
        { 4, 6, 3 },
        { 5, 4, 5 },
        { 6, 5, 4 },
        { 7, 4, 8 },
        { 8, 6, 8 },
        { 9, 5, 10 },
    };
    for (const RandomTree& tree : trees) {
        const std::string root = top + "/tree" + std::to_string(tree.seed);
        makeRandomTree(root, tree);
        std::string expected = lines(findLists(root, { "-type", "f" }));
        // Also relative, from the folder above.
        for (const std::string& start : { root, "tree" + std::to_string(tree.seed) }) {
            SearchReport report = searchInChild(start, std::chrono::seconds(60), top);
            ASSERT_TRUE(report.finished) << tree.seed << " from " << start;
            EXPECT_EQ(report.text, expected) << tree.seed << " from " << start;
        }
    }
}

TEST(FileSearchDeep, TakesUpASetAsideDirectoryAgainWhereItStopped)
{
    // Three branches deeper than the directories kept open, side by side in d1, with a file
    // beside them: d1 is set aside in each, and taken up again after each.
    TemporaryDirectory temporary;
    const std::string root = fs::canonical(temporary.path()).string() + "/t";
    fs::create_directories(root + "/d1");
    std::vector<std::string> made;
    for (const char* branch : { "b1", "b2", "b3" }) {
        makeBranch(root + "/d1", branch, 41, made);
        std::ofstream(made.back() + "/f.txt") << "x";
    }
    std::ofstream(root + "/d1/zz.txt") << "x";
    SearchReport report = searchInChild(root, std::chrono::seconds(60));
    ASSERT_TRUE(report.finished);
    EXPECT_EQ(report.text, lines(findLists(root, { "-type", "f" })));
    EXPECT_EQ(std::count(report.text.begin(), report.text.end(), '\n'), 4);
}

TEST(FileSearchDeep, FindsLevelsReachedThroughLinksAgainInLinearTime)
{
    // start/l leads to B/b1, and each B/bi/l to B/b(i+1): every level of the search is
    // reached through a link, and its directory lies elsewhere than below the one above.
    TemporaryDirectory temporary;
    const std::string root = fs::canonical(temporary.path()).string();
    constexpr int kLevels = 4000;
    fs::create_directories(root + "/start");
    fs::create_symlink(root + "/B/b1", root + "/start/l");
    std::vector<std::string> expected;
    for (int level = 1; level <= kLevels; ++level) {
        std::string directory = root + "/B/b" + std::to_string(level);
        fs::create_directories(directory);
        std::ofstream(directory + "/f.txt") << "x";
        expected.push_back(directory + "/f.txt");
        if (level < kLevels)
            fs::create_symlink(root + "/B/b" + std::to_string(level + 1), directory + "/l");
    }
    std::sort(expected.begin(), expected.end());
    // Linear, each level costs a few opens for its link, one for each component of the
    // path it leads to, and a few for its way back; finding each level again along the
    // names from the start costs opens for every level above it. (The time given only
    // keeps a search that runs away from hanging the test.)
    SearchReport report = searchInChild(root + "/start", std::chrono::seconds(120));
    ASSERT_TRUE(report.finished);
    std::cout << "opens " << report.opens << "\n";
    long linkComponents = std::count(root.begin(), root.end(), '/') + 2;
    EXPECT_LT(report.opens, kLevels * (10 + linkComponents));
    std::vector<std::string> found;
    std::istringstream text(report.text);
    for (std::string line; std::getline(text, line);)
        found.push_back(line);
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found, expected);
}

namespace {

// Runs the change as nobody, in a child of its own, and waits for it.
void asNobody(const std::function<bool()>& change)
{
    pid_t child = fork();
    if (child == 0)
        _exit(becomeNobody() && change() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// Makes a directory in parent, named stem or stem with a number, that parent lists before
// all its other entries, so a search meets it first; its name.
std::string makeFirstListed(const std::string& parent, const std::string& stem)
{
    for (int attempt = 0; attempt < 1000; ++attempt) {
        std::string name = attempt == 0 ? stem : stem + std::to_string(attempt);
        fs::create_directory(parent + "/" + name);
        if (fs::directory_iterator(parent)->path().filename() == name)
            return name;
        fs::remove(parent + "/" + name);
    }
    ADD_FAILURE() << "no name is listed first in " << parent;
    return stem;
}

} // namespace

TEST(FileSearchWhileTheTreeChanges, EntersAFolderSwappedForALinkOnlyAsTheLink)
{
    // Root searches tree for "*.key"; tree/pub is nobody's and holds d, which nobody
    // swaps for a link to a folder of root's just as the search opens it (run by another
    // user, all of it is that user's, and the search meets the same swap). In the second
    // row pub is set aside before d comes, behind a branch deeper than the directories
    // kept open, so d comes from pub's remaining entries.
    for (bool setAside : { false, true }) {
        TemporaryDirectory temporary;
        const std::string top = fs::canonical(temporary.path()).string();
        chmod(top.c_str(), 0755);
        const std::string pub = top + "/tree/pub";
        fs::create_directories(pub);
        fs::create_directories(top + "/rootonly");
        chmod((top + "/rootonly").c_str(), 0700);
        std::ofstream(top + "/rootonly/root-secret.key") << "x";
        if (setAside) {
            std::vector<std::string> made;
            makeBranch(pub, makeFirstListed(pub, "a"), 40, made);
        }
        fs::create_directory(pub + "/d");
        std::ofstream(pub + "/d/public.key") << "x";
        if (geteuid() == 0)
            ProgramOutput({ "/bin/chown", "-R", "nobody", pub });
        ArmedChange change("d", [&] {
            asNobody([&] {
                return rename((pub + "/d").c_str(), (pub + "/d.old").c_str()) == 0
                    && symlink((top + "/rootonly").c_str(), (pub + "/d").c_str()) == 0;
            });
        });
        std::vector<std::string> found = search(wide(top + "/tree"), L"*.key", 1, 0);
        EXPECT_EQ(sArmedName.load(), nullptr) << setAside;
        // As a link is reported: under the path it leads to.
        EXPECT_EQ(found, (std::vector<std::string> { top + "/rootonly/root-secret.key" })) << setAside;
    }
}

TEST(FileSearchWhileTheTreeChanges, TakesUpALevelAgainByItsNamesWhenItsWayBackFails)
{
    // t/d1 lists first a branch 40 levels deep, then 20 files and b2/x/g.txt: d1 is set
    // aside while the search is deep in the branch. The change comes as the search opens
    // the branch's bottom. In the rows through a link the branch is a link l to a chain
    // outside t (in gate/far).
    struct Row {
        const char* change;
        bool throughLink;
        bool byNobody; // the search and the change run as nobody, in a tree of nobody's
        std::function<bool(const std::string& top, const std::string& branch)> act;
    };
    auto moved = [](const std::string& from, const std::string& to) {
        return rename(from.c_str(), to.c_str()) == 0;
    };
    const std::vector<Row> rows = {
        { "moved out of the tree", false, false,
            [&](auto& top, auto& branch) { return moved(branch, top + "/away/b1"); } },
        { "moved within the tree", false, false,
            [&](auto& top, auto& branch) { return moved(branch, top + "/t/b1moved"); } },
        { "each of its levels moved out of the tree", false, false,
            [&](auto& top, auto& branch) {
                // The deepest first, so that each rename takes one level alone.
                for (int level = 39; level >= 0; --level) {
                    std::string path = branch;
                    for (int step = 0; step < level; ++step)
                        path += "/c";
                    if (!moved(path, top + "/away/" + std::to_string(level)))
                        return false;
                }
                return true;
            } },
        { "replaced by a link to /etc", false, false,
            [&](auto& top, auto& branch) {
                return moved(branch, top + "/away/b1") && symlink("/etc", branch.c_str()) == 0;
            } },
        { "made unsearchable", false, true,
            [](auto&, auto& branch) { return chmod(branch.c_str(), 0444) == 0; } },
        { "the link's target renamed", true, false,
            [&](auto& top, auto&) { return moved(top + "/gate/far", top + "/gate/far2"); } },
        { "the start renamed", true, false,
            [&](auto& top, auto&) { return moved(top + "/t", top + "/t2"); } },
        { "a folder on the way back made unsearchable", true, true,
            [](auto& top, auto&) { return chmod((top + "/gate").c_str(), 0600) == 0; } },
    };
    for (const Row& row : rows) {
        TemporaryDirectory temporary;
        const std::string top = fs::canonical(temporary.path()).string();
        const std::string d1 = top + "/t/d1";
        fs::create_directories(d1 + "/b2/x");
        fs::create_directories(top + "/away");
        std::vector<std::string> expected = { d1 + "/b2/x/g.txt" };
        for (int file = 0; file < 20; ++file)
            expected.push_back(d1 + "/f" + std::to_string(file) + ".txt");
        for (const std::string& file : expected)
            std::ofstream(file) << "x";
        std::sort(expected.begin(), expected.end());
        std::string branch = d1 + "/" + makeFirstListed(d1, row.throughLink ? "l" : "b1");
        std::vector<std::string> made;
        if (row.throughLink) {
            fs::remove(branch);
            fs::create_directory(top + "/gate");
            makeBranch(top + "/gate", "far", 40, made);
            // The link's hash is its name's, as the directory's was.
            fs::create_symlink(top + "/gate/far", branch);
        } else {
            makeBranch(d1, fs::path(branch).filename(), 40, made);
        }
        fs::create_directory(made.back() + "/bottom");
        // Root passes over modes; another user is bound by them in a tree of their own.
        if (row.byNobody && geteuid() == 0)
            ProgramOutput({ "/bin/chown", "-R", "nobody", top });
        ArmedChange change("bottom", [&] { row.act(top, branch); });
        ChildReport report = runInChild(
            [&] {
                if (row.byNobody && !becomeNobody())
                    return std::string("not nobody");
                std::vector<std::string> found = search(wide(top + "/t"), L"*", 1, 0);
                std::sort(found.begin(), found.end());
                return (sArmedName.load() == nullptr ? "" : "unchanged\n") + lines(found);
            },
            std::chrono::seconds(20));
        ASSERT_TRUE(report.finished) << row.change;
        EXPECT_EQ(report.text, lines(expected)) << row.change;
        // What was made unsearchable is opened again for the removal of the tree.
        chmod((top + "/gate").c_str(), 0755);
        chmod(branch.c_str(), 0755);
    }
}

namespace {

// A link of a climbing tree: its name and its text below top, where the text starts with
// '/'.
struct Link {
    std::string name;
    std::string target;
};

// Below top: tree, searched by root, holding pub, a folder of the second user's (nobody);
// nob, that user's folder beside the tree; rootonly, root's own 0700 folder holding
// root-secret.key; and the folders and links given (nobody's where below pub or nob).
void makeClimbingTree(
    const std::string& top, const std::vector<std::string>& folders, const std::vector<Link>& links)
{
    chmod(top.c_str(), 0755);
    for (const char* folder : { "tree/pub", "nob", "rootonly" })
        fs::create_directories(top + "/" + folder);
    chmod((top + "/rootonly").c_str(), 0700);
    std::ofstream(top + "/rootonly/root-secret.key") << "x";
    for (const std::string& folder : folders)
        fs::create_directories(top + "/" + folder);
    for (const Link& link : links)
        fs::create_symlink((link.target[0] == '/' ? top : "") + link.target, top + "/" + link.name);
    if (geteuid() == 0)
        ProgramOutput({ "/bin/chown", "-hR", "nobody", top + "/tree/pub", top + "/nob" });
}

std::vector<std::string> belowTop(const std::string& top, const std::vector<std::string>& names)
{
    std::vector<std::string> paths;
    for (const std::string& name : names)
        paths.push_back(top + "/" + name);
    return paths;
}

} // namespace

TEST(FileSearchWhileTheTreeChanges, FollowsNoLinkWhoseStepUpMissesTheFolderItsPathNames)
{
    // Nobody moves a folder of its own just as a link's ".." is to climb from it: the step
    // up reaches the folder's parent where it is now, and the path, which drops its last
    // name, names the parent it had. Unchecked, root's secret in rootonly, beside the tree,
    // was reported as tree/rootonly/root-secret.key (or nob/rootonly/...), a path that
    // does not exist (where the names lead, and the link's status was taken, is an empty
    // folder of that name). Such a link leads nowhere; without a move each link leads where
    // its names do, above the searched folder and along an absolute link's path too.
    struct Row {
        const char* name;
        const char* from; // the folder searched, below top
        std::vector<std::string> folders;
        std::vector<Link> links;
        const char* moved; // as the first ".." is opened, to where; NULL: nothing moves
        const char* to;
        std::vector<std::string> expected; // below top
    };
    const std::vector<Row> rows = {
        { "a folder moved away as a link in it climbs", "tree", { "tree/pub/d", "tree/rootonly" },
            { { "tree/pub/d/l", "../../rootonly" } }, "tree/pub/d", "nob/d", {} },
        { "a folder moved away as a link through it climbs back", "tree",
            { "tree/pub/x/y", "nob/q", "tree/rootonly" }, { { "tree/pub/l", "x/y/../../../rootonly" } },
            "tree/pub/x/y", "nob/q/y", {} },
        { "a folder on an absolute link's path moved up as a link in it climbs", "tree",
            { "nob/a/b", "nob/rootonly" },
            { { "tree/pub/l", "/nob/a/b" }, { "nob/a/b/m", "../../rootonly" } }, "nob/a/b", "nob/b", {} },
        { "the searched folder moved up as a link in it climbs", "nob/a/b", { "nob/a/b", "nob/rootonly" },
            { { "nob/a/b/m", "../../rootonly" } }, "nob/a/b", "nob/b", {} },
        { "nothing moves: a link climbs above the searched folder", "tree/pub", { "tree/pub/d" },
            { { "tree/pub/d/l", "../../../rootonly" } }, nullptr, nullptr, { "rootonly/root-secret.key" } },
        { "nothing moves: a link climbs along an absolute link's path", "tree", { "nob/a/b" },
            { { "tree/pub/l", "/nob/a/b" }, { "nob/a/b/m", "../../../rootonly" } }, nullptr, nullptr,
            { "rootonly/root-secret.key" } },
    };
    for (const Row& row : rows) {
        TemporaryDirectory temporary;
        const std::string top = fs::canonical(temporary.path()).string();
        makeClimbingTree(top, row.folders, row.links);
        std::optional<ArmedChange> change;
        if (row.moved != nullptr)
            change.emplace("..", [&] {
                asNobody([&] {
                    return rename((top + "/" + row.moved).c_str(), (top + "/" + row.to).c_str()) == 0;
                });
            });
        std::vector<std::string> found = search(wide(top + "/" + row.from), L"*", 1, 0);
        if (row.moved != nullptr) {
            EXPECT_EQ(sArmedName.load(), nullptr) << row.name;
        }
        EXPECT_EQ(found, belowTop(top, row.expected)) << row.name;
    }
}

TEST(FileSearchWhileTheTreeChanges, ReportsALinkAsAFileOnlyWhereItsPathLeadsToIt)
{
    // Nobody moves its folder d out of the tree while the search is inside it, before the
    // search reads a link to a file there that climbs out of d: from d's new place the
    // link's ".." steps lead to root's secret beside the tree, which the system, following
    // the link from where d is now, reported as tree/pub/d/.../n.key, a regular file,
    // though that path leads nowhere (where d stood, the link dangles). Such a link is no
    // file; without a move a link is followed where find -L follows it, and not where the
    // system refuses to (nobody's link in root's sticky folder, under stock protections).
    struct Row {
        const char* name;
        std::vector<std::string> folders;
        std::vector<Link> links;
        // The folder in d whose opening moves d, or NULL for a folder made in d that d
        // lists first.
        const char* before;
        bool moves;
        const char* sticky = nullptr; // made root's, writable by all and sticky
    };
    const std::vector<Row> rows = {
        { "d moved as the search opens a folder in it", { "tree/pub/d/e" },
            { { "tree/pub/d/e/n.key", "../../../rootonly/root-secret.key" } }, "e", true },
        { "d moved as the search opens the folder it lists before the link", { "tree/pub/d" },
            { { "tree/pub/d/n.key", "../../rootonly/root-secret.key" } }, nullptr, true },
        { "nothing moves: a link to a file climbs above the searched folder", { "tree/pub/d" },
            { { "tree/pub/d/n.key", "../../../rootonly/root-secret.key" } }, nullptr, false },
        { "nothing moves: a link to a file dangles", { "tree/pub/d" },
            { { "tree/pub/d/n.key", "../../rootonly/root-secret.key" } }, nullptr, false },
        { "nothing moves: a link to a file in a folder reached through a link", { "tree/pub/d/e" },
            { { "tree/pub/l", "d/e" }, { "tree/pub/d/e/n.key", "../../../../rootonly/root-secret.key" } },
            "e", false },
        { "nothing moves: nobody's link to a file in a sticky folder", { "tree/pub/s" },
            { { "tree/pub/s/n.key", "../../../rootonly/root-secret.key" } }, "e", false, "tree/pub/s" },
        { "nothing moves: nobody's link to a folder in a sticky folder", { "tree/pub/s" },
            { { "tree/pub/s/l", "../../../rootonly" } }, "e", false, "tree/pub/s" },
    };
    eachRowUnderBothProtections(rows, [&](const Row& row) {
        TemporaryDirectory temporary;
        const std::string top = fs::canonical(temporary.path()).string();
        makeClimbingTree(top, row.folders, row.links);
        std::string before = row.before != nullptr ? row.before : makeFirstListed(top + "/tree/pub/d", "a");
        if (geteuid() == 0)
            ProgramOutput({ "/bin/chown", "-hR", "nobody", top + "/tree/pub" });
        if (row.sticky != nullptr && geteuid() == 0)
            ProgramOutput({ "/bin/chown", "root", top + "/" + row.sticky });
        if (row.sticky != nullptr)
            chmod((top + "/" + row.sticky).c_str(), 01777);
        std::vector<std::string> expected;
        if (!row.moves)
            expected = findLists(top + "/tree", { "-type", "f" });
        std::optional<ArmedChange> change;
        if (row.moves)
            change.emplace(before.c_str(), [&] {
                asNobody(
                    [&] { return rename((top + "/tree/pub/d").c_str(), (top + "/nob/d").c_str()) == 0; });
            });
        std::vector<std::string> found = search(wide(top + "/tree"), L"*", 1, 0);
        if (row.moves) {
            EXPECT_EQ(sArmedName.load(), nullptr);
        }
        EXPECT_EQ(found, expected);
    });
}

namespace {

// A climbing tree with the links given, whose folder mine below nob holds mine.key and whose
// folder roots below rootonly holds root-secret.key.
void makeFoldersToStandIn(const std::string& top, const std::string& mine, const std::string& roots,
    const std::vector<Link>& links = {})
{
    makeClimbingTree(top, { mine, roots }, links);
    std::ofstream(top + "/" + mine + "/mine.key") << "x";
    std::ofstream(top + "/" + roots + "/root-secret.key") << "x";
}

} // namespace

using FileSearchFromTheCurrentFolder = fixture::CurrentDirectory;

TEST_F(FileSearchFromTheCurrentFolder, SearchesTheFolderItsOwnOpenReaches)
{
    // Root stands in a folder of nobody's and searches sub, relative, for "*.key". The
    // search opens sub from the current folder, then walks the current folder's path, as
    // getcwd gave it, from the root; nobody renames its folder on that path just as the
    // walk comes to it and puts a link to root's own folder in its place. The walk then
    // reached rootonly/.../sub, and root's secret was reported. The path no longer leads to
    // the folder opened, so nothing is reported; where the rename came before the search,
    // or none, what is reported is what find reports from the same folder.
    struct Row {
        const char* name;
        const char* current; // below top
        const char* roots; // root's folder holding root-secret.key, below top
        const char* renamed; // by nobody, below top: it becomes renamed.old
        bool linked; // and a link to rootonly takes its place
        bool atTheWalk; // as the walk comes to it; else before the search
    };
    const std::vector<Row> rows = {
        { "the current folder replaced by a link to root's as the walk comes to it", "nob/cur",
            "rootonly/sub", "nob/cur", true, true },
        { "a folder above it replaced by a link to root's as the walk comes to it", "nob/up/cur",
            "rootonly/cur/sub", "nob/up", true, true },
        { "the current folder renamed as the walk comes to it", "nob/cur", "rootonly/sub", "nob/cur", false,
            true },
        { "the current folder replaced by a link to root's before the search", "nob/cur", "rootonly/sub",
            "nob/cur", true, false },
        { "nothing renamed", "nob/cur", "rootonly/sub", nullptr, false, false },
    };
    eachRowUnderBothProtections(rows, [&](const Row& row) {
        TemporaryDirectory temporary;
        const std::string top = fs::canonical(temporary.path()).string();
        makeFoldersToStandIn(top, std::string(row.current) + "/sub", row.roots);
        enter(top + "/" + row.current);
        auto rename = [&] {
            asNobody([&] {
                std::string from = top + "/" + row.renamed;
                return ::rename(from.c_str(), (from + ".old").c_str()) == 0
                    && (!row.linked || symlink((top + "/rootonly").c_str(), from.c_str()) == 0);
            });
        };
        std::optional<ArmedChange> change;
        std::string armed = row.renamed != nullptr ? fs::path(row.renamed).filename().string() : "";
        if (row.renamed != nullptr && row.atTheWalk)
            change.emplace(armed.c_str(), rename);
        else if (row.renamed != nullptr)
            rename();
        std::vector<std::string> expected;
        if (!row.atTheWalk)
            expected = findLists("sub", { "-type", "f" });
        std::vector<std::string> found = search(L"sub", L"*.key", 1, 0);
        if (row.atTheWalk) {
            EXPECT_EQ(sArmedName.load(), nullptr);
        }
        EXPECT_EQ(found, expected);
        enter(previous.string());
    });
}

namespace {

// Two names exchanged by nobody again and again; it stops should an exchange fail.
fixture::RepeatedStep exchangedByNobody(const std::string& a, const std::string& b)
{
    return fixture::RepeatedStep(
        [a, b] { return renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE) == 0; }, true);
}

} // namespace

TEST(FileSearchWhileTheTreeChanges, FollowsNoLinkWhoseStepUpMissesTheFolderItsPathNamesInARace)
{
    // The moves above, made by nobody exchanging a folder with one of the same make beside
    // it, again and again, while root searches 300 times, under this machine's protections
    // and then a stock Debian system's: no search reports root's secret, nor a link to it
    // as a file.
    struct Row {
        const char* name;
        const char* from;
        std::vector<std::string> folders;
        std::vector<Link> links;
        const char* exchanged[2];
    };
    const std::vector<Row> rows = {
        { "a folder in the tree", "tree", { "tree/pub/d", "nob/d", "tree/rootonly" },
            { { "tree/pub/d/l", "../../rootonly" }, { "nob/d/l", "../../rootonly" } },
            { "tree/pub/d", "nob/d" } },
        { "a folder on an absolute link's path", "tree", { "nob/a/b", "nob/b", "nob/rootonly" },
            { { "tree/pub/l", "/nob/a/b" }, { "nob/a/b/m", "../../rootonly" },
                { "nob/b/m", "../../rootonly" } },
            { "nob/a/b", "nob/b" } },
        { "the searched folder", "nob/a/b", { "nob/a/b", "nob/b", "nob/rootonly" },
            { { "nob/a/b/m", "../../rootonly" }, { "nob/b/m", "../../rootonly" } }, { "nob/a/b", "nob/b" } },
        { "a folder holding a link to a file", "tree", { "tree/pub/d", "nob/d" },
            { { "tree/pub/d/n.key", "../../rootonly/root-secret.key" } }, { "tree/pub/d", "nob/d" } },
        { "a folder above a link to a file", "tree", { "tree/pub/d/e", "nob/d/e" },
            { { "tree/pub/d/e/n.key", "../../../rootonly/root-secret.key" } }, { "tree/pub/d", "nob/d" } },
    };
    eachRowUnderBothProtections(rows, [&](const Row& row) {
        TemporaryDirectory temporary;
        const std::string top = fs::canonical(temporary.path()).string();
        makeClimbingTree(top, row.folders, row.links);
        fixture::RepeatedStep attacker
            = exchangedByNobody(top + "/" + row.exchanged[0], top + "/" + row.exchanged[1]);
        int reported = 0;
        std::string example;
        for (int attempt = 0; attempt < 300; ++attempt) {
            std::vector<std::string> found = search(wide(top + "/" + row.from), L"*", 1, 0);
            reported += found.empty() ? 0 : 1;
            if (!found.empty())
                example = found.front();
        }
        EXPECT_TRUE(attacker.Running());
        EXPECT_EQ(reported, 0) << example;
    });
}

TEST_F(FileSearchFromTheCurrentFolder, SearchesTheFolderItsOwnOpenReachesInARace)
{
    // The renames above, made by nobody exchanging its folder with a link to root's folder
    // again and again, while root, standing in that folder, searches sub 300 times, under
    // this machine's protections and then a stock Debian system's: each search reports
    // nothing, or the file in root's current folder under a path that led to it.
    struct Row {
        const char* name;
        const char* current; // below top
        const char* roots; // root's folder holding root-secret.key, below top
        const char* exchanged; // with nob/alt, a link to rootonly
    };
    const std::vector<Row> rows = {
        { "the current folder", "nob/cur", "rootonly/sub", "nob/cur" },
        { "a folder above it", "nob/up/cur", "rootonly/cur/sub", "nob/up" },
    };
    eachRowUnderBothProtections(rows, [&](const Row& row) {
        TemporaryDirectory temporary;
        const std::string top = fs::canonical(temporary.path()).string();
        makeFoldersToStandIn(
            top, std::string(row.current) + "/sub", row.roots, { { "nob/alt", "/rootonly" } });
        enter(top + "/" + row.current);
        // Where the exchanged folder stands now or stood a moment ago.
        std::string below = std::string(row.current).substr(std::strlen(row.exchanged));
        const std::vector<std::string> allowed
            = { top + "/" + row.current + "/sub/mine.key", top + "/nob/alt" + below + "/sub/mine.key" };
        fixture::RepeatedStep attacker = exchangedByNobody(top + "/" + row.exchanged, top + "/nob/alt");
        int strays = 0;
        std::string example;
        for (int attempt = 0; attempt < 300; ++attempt) {
            for (const std::string& found : search(L"sub", L"*.key", 1, 0)) {
                if (std::find(allowed.begin(), allowed.end(), found) == allowed.end()) {
                    ++strays;
                    example = found;
                }
            }
        }
        EXPECT_TRUE(attacker.Running());
        EXPECT_EQ(strays, 0) << example;
        enter(previous.string());
    });
}

namespace {

// The work of the recursive search for what is not there, run in a child: the opens it
// made, the bytes it allocated and the most it held at once. Before it, prepare makes the
// tree ready; what prepare arms to run during the search counts with it.
struct Cost {
    long opens = -1;
    long bytes = -1;
    long held = -1;
};

Cost costOfSearch(
    const std::string& root, const std::function<void()>& prepare = [] {})
{
    ChildReport report = runInChild(
        [&] {
            prepare();
            long opensBefore = sOpenats;
            long bytesBefore = sAllocatedBytes;
            long heldBefore = sPeakHeldBytes = sHeldBytes.load();
            if (!search(wide(root), L"*.none", 1, 0).empty())
                return std::string("found");
            return std::to_string(sOpenats - opensBefore) + " "
                + std::to_string(sAllocatedBytes - bytesBefore) + " "
                + std::to_string(sPeakHeldBytes - heldBefore);
        },
        std::chrono::seconds(60));
    Cost cost;
    std::istringstream(report.text) >> cost.opens >> cost.bytes >> cost.held;
    return cost;
}

// s/d/.../d as deep as given, each d holding a link l to one of the targets in turn.
std::string makeLinkedChain(const std::string& top, int depth, const std::vector<std::string>& targets)
{
    fs::create_directories(top + "/s");
    std::size_t next = 0;
    makeChain(top + "/s", depth,
        [&](int, int fd) { symlinkat(targets[next++ % targets.size()].c_str(), fd, "l"); });
    return top + "/s";
}

// A folder of its own on the memory file system where there is one: a tree of tens of
// thousands of directories is made and removed there in a fraction of the time a disk
// takes. Removed with rm, since its paths are too long for a removal by whole paths.
class FolderInMemory {
public:
    FolderInMemory()
    {
        std::string pattern
            = (fs::is_directory("/dev/shm") ? "/dev/shm" : "/tmp") + std::string("/kit_test.XXXXXX");
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("mkdtemp failed");
        mPath = pattern;
    }
    ~FolderInMemory() { ProgramOutput({ "/bin/rm", "-rf", mPath }); }
    FolderInMemory(const FolderInMemory&) = delete;
    FolderInMemory& operator=(const FolderInMemory&) = delete;
    const std::string& path() const { return mPath; }

private:
    std::string mPath;
};

} // namespace

TEST(FileSearchDeep, CostsTheSamePerFolderVisitedInDeepShapes)
{
    // Each shape at two sizes, the larger four times the smaller, whose opens and bytes
    // allocated grow with the size, not with its square. The faults the shapes were made
    // for:
    // - a chain of directories: compared with every folder above (which no count shows;
    //   file_search_bench times it) and found again along the whole path, the larger took
    //   twelve times the processor time of the smaller;
    // - that chain with bottom/ at its end, whose levels below the middle another user
    //   moves elsewhere one by one as the search opens bottom (their renames counted with
    //   the search): every level's way back then fails, and finding each again by its
    //   names from the start, failing at the middle each time, took seventeen times the
    //   time and sixteen times the opens;
    // - a chain of 100-byte names, each level holding a link to one empty folder at the
    //   top: the route back from each link, made from the whole path, took fourteen times
    //   the time;
    // - a chain of 200-byte names, each level holding a folder t with a file and a link
    //   l to t beside it: entering each link copied the whole path and read it again,
    //   and the larger allocated sixteen times the bytes of the smaller.
    FolderInMemory folder;
    struct Shape {
        const char* name;
        int depth; // of the smaller
        // Makes the shape under top as deep as given; the folder to search.
        std::function<std::string(const std::string& top, int depth)> make;
        // Makes the tree ready for the search of that shape.
        std::function<void(const std::string& top, int depth)> prepare;
    };
    auto chain = [](const std::string& top, int depth) {
        makeChain(top, depth, [](int, int) {});
        return top;
    };
    const std::vector<Shape> shapes = {
        { "chain", 10000, chain, [](auto&, int) {} },
        { "moved", 10000,
            [](const std::string& top, int depth) {
                fs::create_directories(top + "/s");
                fs::create_directories(top + "/away");
                makeChain(top + "/s", depth, [depth](int level, int fd) {
                    if (level == depth)
                        mkdirat(fd, "bottom", 0755);
                });
                return top + "/s";
            },
            [](const std::string& top, int depth) {
                fixture::armOpenat(
                    "bottom", [top, depth] { moveLowerLevels(top + "/s", depth, top + "/away", false); });
            } },
        { "long names", 2500,
            [](const std::string& top, int depth) {
                fs::create_directories(top + "/s");
                fs::create_directories(top + "/x");
                makeChain(
                    top + "/s", depth, [&](int, int fd) { symlinkat((top + "/x").c_str(), fd, "l"); },
                    std::string(100, 'n'));
                return top + "/s";
            },
            [](auto&, int) {} },
        { "relative links", 1000,
            [](const std::string& top, int depth) {
                fs::create_directories(top + "/s");
                makeChain(
                    top + "/s", depth,
                    [](int, int fd) {
                        mkdirat(fd, "t", 0755);
                        int t = openat(fd, "t", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
                        makeFile(t, "f");
                        close(t);
                        symlinkat("t", fd, "l");
                    },
                    std::string(200, 'n'));
                return top + "/s";
            },
            [](auto&, int) {} },
    };
    for (const Shape& shape : shapes) {
        Cost costs[2];
        for (int size : { 0, 1 }) {
            std::string top = folder.path() + "/" + shape.name + std::to_string(size);
            fs::create_directory(top);
            int depth = size == 0 ? shape.depth : 4 * shape.depth;
            std::string root = shape.make(top, depth);
            costs[size] = costOfSearch(root, [&] { shape.prepare(top, depth); });
            ASSERT_GE(costs[size].opens, 0) << shape.name << size;
        }
        std::cout << shape.name << ": " << shape.depth << " levels " << costs[0].opens << " opens, "
                  << costs[0].bytes << " bytes; " << 4 * shape.depth << " levels " << costs[1].opens
                  << " opens, " << costs[1].bytes << " bytes\n";
        EXPECT_LT(costs[1].opens, 5 * costs[0].opens) << shape.name;
        EXPECT_LT(costs[1].bytes, 6 * costs[0].bytes) << shape.name;
    }
}

TEST(FileSearchDeep, HoldsNoMoreForWhatALinkClimbsOverThanItsNames)
{
    // A ladder: rungs side by side in a folder deep down, each holding only a link that
    // climbs out of the rung and comes back down by the same names to the next rung, so
    // that every rung is entered through a link, below the one before. Each rung keeps the
    // names its link climbed over, to give back the path above when it is left: two bytes a
    // folder here. The folders checked against each step up must add no more than that: a
    // trail that kept its own copy of the folders a link climbed over held 16 bytes more a
    // folder for each rung, eight times the names.
    FolderInMemory folder;
    constexpr int kRungs = 500;
    long held[2];
    const int climbs[2] = { 100, 400 };
    for (int size : { 0, 1 }) {
        const int climb = climbs[size];
        std::string rungs = folder.path() + "/ladder" + std::to_string(climb);
        std::string down;
        for (int step = 1; step < climb; ++step)
            down += "a/";
        rungs += "/a/" + down;
        fs::create_directories(rungs);
        std::string up;
        for (int step = 0; step < climb; ++step)
            up += "../";
        for (int rung = 1; rung <= kRungs; ++rung) {
            fs::create_directory(rungs + "r" + std::to_string(rung));
            if (rung < kRungs)
                fs::create_symlink(
                    up + down + "r" + std::to_string(rung + 1), rungs + "r" + std::to_string(rung) + "/n");
        }
        held[size] = costOfSearch(rungs + "r1").held;
        ASSERT_GE(held[size], 0) << climb;
    }
    double perFolder = static_cast<double>(held[1] - held[0]) / (kRungs * (climbs[1] - climbs[0]));
    std::cout << "held " << held[0] << " and " << held[1] << " bytes, " << perFolder
              << " a folder climbed over for each rung\n";
    EXPECT_LT(perFolder, 6.0);
}

TEST(FileSearchDeep, CostsTheSameOpensPerFolderVisitedInChainsOfLinks)
{
    // Chains whose every level links into one chain, or to the bottoms of two spines 100
    // deep, deeper than the directories kept open, each at two sizes, the larger four
    // times the smaller: found again from far away, the opens per folder visited grew
    // with the size.
    FolderInMemory folder;
    const std::string top = folder.path();
    std::string spines[2] = { top + "/a" + chainPath("", 100), top + "/b" + chainPath("", 100) };
    struct Shape {
        const char* name;
        std::vector<std::string> targets;
    };
    for (const Shape& shape :
        { Shape { "links", { top + "/x" } }, Shape { "spines", { spines[0], spines[1] } } }) {
        for (const std::string& target : shape.targets) {
            fs::create_directories(target);
            makeChain(target, 33, [](int, int) {});
        }
        double opensPerFolder[2];
        for (int size : { 0, 1 }) {
            int depth = size == 0 ? 100 : 400;
            std::string root
                = makeLinkedChain(top + "/" + shape.name + std::to_string(size), depth, shape.targets);
            long opens = costOfSearch(root).opens;
            ASSERT_GE(opens, 0) << shape.name << size;
            // Each level and the chain its link leads to.
            opensPerFolder[size] = static_cast<double>(opens) / (depth * 35.0);
        }
        std::cout << shape.name << ": " << opensPerFolder[0] << ", " << opensPerFolder[1]
                  << " opens per folder\n";
        EXPECT_LT(opensPerFolder[1], 1.25 * opensPerFolder[0]) << shape.name;
    }
}
