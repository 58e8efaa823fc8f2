// Directory snapshots over real trees in a temporary folder, their times set with
// utimensat: each comparison's reports in order, the iteration order, the filter's
// answers, and the entries the watcher must pass over or not enter.
#include "io/directory_watcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/utf8_text.h"

namespace {

using fixture::TemporaryDirectory;
using fixture::utf8;

namespace fs = std::filesystem;
using Watcher = Util::DirectoryWatcher;

constexpr time_t kBaseTime = 1000000000;

std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void setTime(const fs::path& path, time_t seconds, long nanoseconds = 0)
{
    struct timespec times[2] = { { seconds, nanoseconds }, { seconds, nanoseconds } };
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// A watched tree d from rows: "d name" a directory, "f name" a file, "l name target" a
// link; every entry then has the base time, so only what a test moves has changed.
class WatchedTree {
public:
    WatchedTree() { fs::create_directory(root()); }

    fs::path root() const { return fs::path(mTemporary.path()) / "d"; }
    std::wstring wideRoot() const { return widen(root().string()); }

    void add(const std::vector<std::string>& rows)
    {
        for (const std::string& row : rows) {
            std::istringstream words(row);
            std::string kind, name, target;
            words >> kind >> name >> target;
            if (kind == "d")
                fs::create_directories(root() / name);
            else if (kind == "f")
                std::ofstream(root() / name) << name;
            else
                fs::create_symlink(target, root() / name);
        }
        settle();
    }

    void settle()
    {
        for (const auto& entry : fs::recursive_directory_iterator(root()))
            setTime(entry.path(), kBaseTime);
        setTime(root(), kBaseTime);
    }

private:
    TemporaryDirectory mTemporary;
};

// Every call the watcher makes, as "kind path depth" with the path below d.
struct Recorder {
    std::string root;
    std::vector<std::string> calls;

    std::string relative(const wchar_t* path) const
    {
        std::string text = utf8(path);
        return text.rfind(root + "/", 0) == 0 ? text.substr(root.size() + 1) : "(outside) " + text;
    }

    static void change(int kind, const wchar_t* path, int depth, void* user)
    {
        static const char* const kNames[] = { "?", "Added", "Modified", "Removed" };
        auto& self = *static_cast<Recorder*>(user);
        self.calls.push_back(
            std::string(kNames[kind]) + " " + self.relative(path) + " " + std::to_string(depth));
    }

    static void entry(const wchar_t* path, CuLong isDirectory, int depth, void* user)
    {
        auto& self = *static_cast<Recorder*>(user);
        self.calls.push_back(
            self.relative(path) + " " + std::to_string(isDirectory) + " " + std::to_string(depth));
    }
};

struct Comparison {
    std::vector<std::string> calls;
    int result;
};

Comparison compare(Watcher& watcher, const WatchedTree& tree)
{
    Recorder recorder { tree.root().string(), {} };
    int result = watcher.DoComparison(Recorder::change, &recorder);
    return { recorder.calls, result };
}

std::vector<std::string> iterate(Watcher& watcher, const WatchedTree& tree)
{
    Recorder recorder { tree.root().string(), {} };
    watcher.IterateOverCurrentSnapshot(Recorder::entry, &recorder);
    return recorder.calls;
}

} // namespace

TEST(DirectoryWatcher, ReportsEachChangeInItsOrder)
{
    struct Row {
        const char* what;
        std::vector<std::string> before;
        std::function<void(const fs::path&)> change;
        std::vector<std::string> expected;
    };
    const std::vector<Row> rows = {
        { "nothing changed", { "f f", "d s", "f s/t" }, [](const fs::path&) {}, {} },
        { "a file's time moves to another second", { "f f", "f g" },
            [](const fs::path& d) { setTime(d / "f", kBaseTime + 5); }, { "Modified f 0" } },
        { "a change within the same second is not seen", { "f f" },
            [](const fs::path& d) { setTime(d / "f", kBaseTime, 900000000); }, {} },
        { "a new directory comes before its contents", { "f f" },
            [](const fs::path& d) {
                fs::create_directory(d / "s");
                std::ofstream(d / "s" / "t") << "t";
            },
            { "Added s 0", "Added s/t 1" } },
        { "removals come after every addition and modification, contents first", { "f a", "d s", "f s/t" },
            [](const fs::path& d) {
                fs::remove_all(d / "s");
                std::ofstream(d / "n") << "n";
                setTime(d / "a", kBaseTime + 5);
            },
            { "Modified a 0", "Added n 0", "Removed s/t 1", "Removed s 0" } },
        { "changes inside a directory come before its own modification", { "d s", "f s/t" },
            [](const fs::path& d) {
                std::ofstream(d / "s" / "u") << "u";
                setTime(d / "s", kBaseTime + 5);
            },
            { "Added s/u 1", "Modified s 0" } },
        { "a file replaced by a directory of the same time", { "f x" },
            [](const fs::path& d) {
                fs::remove(d / "x");
                fs::create_directory(d / "x");
                std::ofstream(d / "x" / "y") << "y";
                setTime(d / "x", kBaseTime);
            },
            { "Added x/y 1" } },
        { "a file replaced by a directory of another time", { "f x" },
            [](const fs::path& d) {
                fs::remove(d / "x");
                fs::create_directory(d / "x");
                setTime(d / "x", kBaseTime + 5);
            },
            { "Modified x 0" } },
    };
    for (const Row& row : rows) {
        WatchedTree tree;
        tree.add(row.before);
        Watcher watcher(tree.wideRoot().c_str(), nullptr, nullptr, 0);
        row.change(tree.root());
        for (const auto& entry : fs::recursive_directory_iterator(tree.root())) {
            struct stat status;
            // Whatever the change made, it holds the base time unless the row moved it.
            if (stat(entry.path().c_str(), &status) == 0 && status.st_mtim.tv_sec > kBaseTime + 5)
                setTime(entry.path(), kBaseTime);
        }
        Comparison comparison = compare(watcher, tree);
        EXPECT_EQ(comparison.calls, row.expected) << row.what;
        EXPECT_EQ(comparison.result, row.expected.empty() ? 0 : 1) << row.what;
        // The next comparison covers only the time since this one.
        EXPECT_EQ(compare(watcher, tree).result, 0) << row.what;
    }
}

TEST(DirectoryWatcher, WithoutAnInitialSnapshotEverythingIsAdded)
{
    WatchedTree tree;
    tree.add({ "f b", "d a", "f a/x", "f a.txt", "f Z" });
    Watcher watcher(tree.wideRoot().c_str(), nullptr, nullptr, Watcher::NoInitialSnapshot);
    EXPECT_TRUE(iterate(watcher, tree).empty());
    Comparison first = compare(watcher, tree);
    // Code-point order: Z before a, a before a.txt.
    EXPECT_EQ(first.calls,
        (std::vector<std::string> { "Added Z 0", "Added a 0", "Added a/x 1", "Added a.txt 0", "Added b 0" }));
    EXPECT_EQ(first.result, 1);
}

TEST(DirectoryWatcher, IteratesContentsBeforeTheirDirectory)
{
    WatchedTree tree;
    tree.add({ "f b", "d a", "f a/x" });
    Watcher watcher(tree.wideRoot().c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(iterate(watcher, tree), (std::vector<std::string> { "a/x 0 1", "a 1 0", "b 0 0" }));
}

namespace {

struct FilterLog {
    std::map<std::string, int> answers; // by base name; default both bits
    std::vector<std::string> asked;

    static int filter(Util::FileInfo& entry, int depth, void* user)
    {
        auto& self = *static_cast<FilterLog*>(user);
        EXPECT_EQ(entry.statDone, 0);
        std::string name = utf8(entry.GetBaseName());
        self.asked.push_back(name + " " + std::to_string(depth));
        auto answer = self.answers.find(name);
        return answer == self.answers.end() ? Watcher::SnapshotInclude | Watcher::SnapshotDescend
                                            : answer->second;
    }
};

} // namespace

TEST(DirectoryWatcher, RecordsAndEntersWhatTheFilterAnswers)
{
    struct Row {
        std::map<std::string, int> answers;
        std::vector<std::string> asked;
        std::vector<std::string> recorded;
    };
    const std::vector<Row> rows = {
        { {}, { "i 0", "j 1", "o 0" }, { "i/j 0 1", "i 1 0", "o 0 0" } },
        { { { "i", Watcher::SnapshotInclude } }, { "i 0", "o 0" }, { "i 1 0", "o 0 0" } },
        { { { "i", Watcher::SnapshotDescend } }, { "i 0", "j 1", "o 0" }, { "o 0 0" } },
        { { { "o", 0 }, { "j", 0 } }, { "i 0", "j 1", "o 0" }, { "i 1 0" } },
    };
    for (const Row& row : rows) {
        WatchedTree tree;
        tree.add({ "d i", "f i/j", "f o", "f .DS_Store", "f i/.DS_Store" });
        FilterLog log { row.answers, {} };
        Watcher watcher(tree.wideRoot().c_str(), FilterLog::filter, &log, 0);
        std::sort(log.asked.begin(), log.asked.end());
        EXPECT_EQ(log.asked, row.asked);
        EXPECT_EQ(iterate(watcher, tree), row.recorded);
    }

    WatchedTree tree;
    tree.add({ "f .DS_Store", "f o" });
    Watcher keeping(tree.wideRoot().c_str(), nullptr, nullptr, Watcher::KeepDSStore);
    EXPECT_EQ(iterate(keeping, tree), (std::vector<std::string> { ".DS_Store 0 0", "o 0 0" }));
}

TEST(DirectoryWatcher, OnlyADirectoryCanBeWatched)
{
    WatchedTree tree;
    tree.add({ "f plain" });
    ASSERT_TRUE(fixture::leaveSocketAt((tree.root() / "socket").string()));
    for (const char* name : { "plain", "socket", "missing" }) {
        std::wstring path = widen((tree.root() / name).string());
        EXPECT_EQ(fixture::thrownText([&] { Watcher(path.c_str(), nullptr, nullptr, 0); }),
            L"Supplied path is not a directory")
            << name;
    }
}

TEST(DirectoryWatcher, PassesOverWhatItCannotNameOrEnterTwice)
{
    WatchedTree tree;
    // a:b is listed as b, which does not exist: recorded without status. The name that
    // climbs above the root is left out, and the rest of the snapshot stands.
    tree.add(
        { "f a:b", "f ..\\..\\..\\..\\..\\..\\..\\..\\..\\up", "d s", "f s/t", "l s/loop ..", "l s/self ." });
    Watcher watcher(tree.wideRoot().c_str(), nullptr, nullptr, 0);
    EXPECT_EQ(iterate(watcher, tree),
        (std::vector<std::string> { "b 0 0", "s/loop 1 1", "s/self 1 1", "s/t 0 1", "s 1 0" }));
    Comparison comparison = compare(watcher, tree);
    EXPECT_TRUE(comparison.calls.empty());
}

namespace {

struct Ancestry {
    dev_t device;
    ino_t inode;
    const Ancestry* outer;
};

// What a snapshot of directory must hold, built from the listing of file information and
// each entry's own status: "path isDirectory depth" in the order of the iteration.
void listedTree(
    const std::wstring& directory, int depth, const Ancestry* ancestors, std::vector<std::string>& out)
{
    std::map<std::wstring, Util::FileInfo> level;
    std::unique_ptr<std::vector<std::wstring>> names = Util::FileInfo(directory.c_str()).ListFiles();
    for (const std::wstring& name : *names) {
        Util::FileInfo entry(directory.c_str(), name.c_str());
        entry.checkStats();
        if (std::wstring(entry.GetBaseName()) != L".DS_Store")
            level.insert_or_assign(entry.path, entry);
    }
    for (const auto& [path, entry] : level) {
        bool isDirectory = entry.statOk != 0 && S_ISDIR(entry.statData.st_mode);
        bool seen = false;
        for (const Ancestry* a = ancestors; a != nullptr; a = a->outer)
            seen = seen || (a->device == entry.statData.st_dev && a->inode == entry.statData.st_ino);
        if (isDirectory && !seen) {
            Ancestry inner { entry.statData.st_dev, entry.statData.st_ino, ancestors };
            listedTree(path, depth + 1, &inner, out);
        }
        out.push_back(utf8(path) + " " + (isDirectory ? "1" : "0") + " " + std::to_string(depth));
    }
}

std::vector<std::string> expectedSnapshot(const std::wstring& directory)
{
    struct stat status;
    EXPECT_EQ(stat(utf8(directory).c_str(), &status), 0);
    Ancestry watched { status.st_dev, status.st_ino, nullptr };
    std::vector<std::string> out;
    listedTree(directory, 0, &watched, out);
    return out;
}

void collectEntry(const wchar_t* path, CuLong isDirectory, int depth, void* user)
{
    static_cast<std::vector<std::string>*>(user)->push_back(
        utf8(path) + " " + std::to_string(isDirectory) + " " + std::to_string(depth));
}

std::vector<std::string> snapshotOf(const std::wstring& directory)
{
    Watcher watcher(directory.c_str(), nullptr, nullptr, 0);
    std::vector<std::string> out;
    watcher.IterateOverCurrentSnapshot(collectEntry, &out);
    return out;
}

} // namespace

// The watcher lists each directory itself and builds paths from their parent's; what it
// records is what the listing of file information and every entry's own status give:
// names that are separators to the canonical form, names that are no UTF-8, entries at
// the length limit of a path, a directory past it, a link back up, a path given with a
// trailing '/' or relative to the current directory.
TEST(DirectoryWatcher, RecordsWhatTheFileListingGives)
{
    WatchedTree tree;
    tree.add({ "f a:b", "f a\\c", "f x\\..", "f ..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\..\\up", "d sub",
        "f sub/y\\.", "f sub/caf\xc3\xa9", "f sub/\xff\xfe", "f sub/\xc0\xaf", "l sub/up ..",
        "f .DS_Store" });
    // Directories of long names down to where a path reaches 1023 bytes: an entry whose
    // path takes 1023 is recorded, one of 1024 is not, and nothing fits in a directory of
    // 1023.
    fs::path deep = tree.root();
    for (int i = 0; deep.string().size() < 768; ++i)
        fs::create_directory(deep /= std::string(200, static_cast<char>('A' + i)));
    std::size_t room = 1023 - deep.string().size() - 1;
    for (std::size_t length : { room, room + 1 }) {
        std::ofstream(deep / std::string(length, 'f')) << "f";
        fs::create_directory(deep / std::string(length - 1, 'g'));
    }
    std::ofstream(deep / std::string(room, 'g') / "inside") << "i";
    tree.settle();

    const std::wstring root = tree.wideRoot();
    std::vector<std::string> expected = expectedSnapshot(root);
    EXPECT_EQ(snapshotOf(root), expected);
    EXPECT_EQ(snapshotOf(root + L"/"), expectedSnapshot(root + L"/"));
    // Spot checks that the reference itself saw what the tree holds.
    auto holds = [&](const std::string& line) {
        return std::find(expected.begin(), expected.end(), line) != expected.end();
    };
    EXPECT_TRUE(holds(tree.root().string() + "/b 0 0"));
    EXPECT_TRUE(holds(tree.root().string() + "/sub/caf\xc3\xa9 0 1"));
    EXPECT_TRUE(holds(tree.root().string() + "/sub/. 1 1"));
    std::size_t deepEntries = 0;
    for (const std::string& line : expected)
        deepEntries += line.rfind(deep.string() + "/", 0) == 0 ? 1 : 0;
    EXPECT_EQ(deepEntries, 3u) << "the file that fits and the two directories, with nothing inside";

    // Relative to the current directory, which is read once per directory.
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    ASSERT_EQ(chdir(tree.root().parent_path().c_str()), 0);
    std::vector<std::string> relative = snapshotOf(L"d");
    std::vector<std::string> relativeExpected = expectedSnapshot(L"d");
    ASSERT_EQ(chdir(previous), 0);
    EXPECT_EQ(relative, relativeExpected);
    EXPECT_FALSE(relative.empty());
}

TEST(DirectoryWatcher, ADirectoryPathThatClimbsAboveTheRootIsRefusedAsTheListingRefusesIt)
{
    std::wstring listing = fixture::thrownText([] { Util::FileInfo(L"/..").ListFiles(); });
    EXPECT_EQ(listing, L"Illegal path: /..");
    EXPECT_EQ(fixture::thrownText([] { Watcher(L"/..", nullptr, nullptr, 0); }), listing);
}
