// The depth-first directory walk over real trees in a temporary folder, checked against
// GNU find with links followed (-L), which lists entries in the same readdir order.
#include "io/directory_walk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/text_conversion.h"
#include "support/open_descriptors.h"
#include "support/program_output.h"
#include "support/temporary_directory.h"
#include "support/utf8_text.h"

namespace {

using fixture::openDescriptors;
using fixture::ProgramOutput;
using fixture::TemporaryDirectory;
using fixture::utf8;
using fixture::wide;

namespace fs = std::filesystem;

// kind holds WalkFile, WalkDirectory or WalkLeaveDirectory; the defaulted equality compares kind
// and path, so whole event lists can be compared.
struct Event {
    CuLong kind;
    std::string path; // UTF-8
    bool operator==(const Event&) const = default;
};

// Indexes kNames directly by kind; gtest prints events through this when two lists differ.
std::ostream& operator<<(std::ostream& out, const Event& event)
{
    static const char* const kNames[] = { "File", "Directory", "Leave" };
    return out << kNames[event.kind] << " " << event.path;
}

// Records every call and answers from a table keyed by kind and path (default: go on).
struct Recorder {
    std::vector<Event> events;
    std::map<std::pair<CuLong, std::string>, CuLong> answers;

    // The answer is looked up under the path as recorded, so a table key must be the UTF-8 path
    // the walk reported. Anything not in the table continues.
    static CuLong callback(CuLong kind, const wchar_t* path, void* user)
    {
        Recorder& self = *static_cast<Recorder*>(user);
        self.events.push_back({ kind, utf8(path) });
        auto answer = self.answers.find({ kind, self.events.back().path });
        return answer == self.answers.end() ? WalkContinue : answer->second;
    }

    // Returns CuDoForEachFile's result and hands this recorder over as the user pointer the
    // callback casts back.
    int walk(const std::string& root) { return CuDoForEachFile(wide(root).c_str(), callback, this); }
};

// What find lists below a root: the walk's calls as they must come (directories left
// after their last entry), and the entries that find refused as their own ancestors.
struct FindListing {
    std::vector<Event> events;
    std::set<std::string> loops;
};

FindListing findListing(const std::string& root, const std::vector<std::string>& options = {})
{
    // The reference script lies next to this source file. It prints one line per entry as type, a
    // space and the path, with d for a directory and loop for an entry refused as its own
    // ancestor.
    std::string script = (fs::path(__FILE__).parent_path() / "find_reference.py").string();
    std::vector<std::string> command = { "/usr/bin/python3", script, root };
    command.insert(command.end(), options.begin(), options.end());
    FindListing listing;
    std::vector<std::string> entered;
    std::istringstream lines(ProgramOutput(command));
    // Emits a Leave for each entered directory that is not a prefix of path, innermost first. With
    // r/s and r/s/u entered and r/f next, r/s/u is left, then r/s. The added slash keeps r/s from
    // passing as the parent of r/sx.
    auto leaveUpTo = [&](const std::string& path) {
        while (!entered.empty() && path.rfind(entered.back() + "/", 0) != 0) {
            listing.events.push_back({ WalkLeaveDirectory, entered.back() });
            entered.pop_back();
        }
    };
    for (std::string line; std::getline(lines, line);) {
        std::string type = line.substr(0, line.find(' '));
        // Takes everything after the first space, so a path may itself hold spaces.
        std::string path = line.substr(type.size() + 1);
        if (type == "loop") {
            listing.loops.insert(path);
            continue;
        }
        leaveUpTo(path);
        listing.events.push_back({ type == "d" ? WalkDirectory : WalkFile, path });
        if (type == "d")
            entered.push_back(path);
    }
    // An empty path has no entered prefix, so every directory still open is left.
    leaveUpTo("");
    return listing;
}

// A tree from rows: "d name" a directory, "f name" a file, "l name target" a link.
void makeTree(const fs::path& root, const std::vector<std::string>& rows)
{
    fs::create_directories(root);
    for (const std::string& row : rows) {
        std::istringstream words(row);
        std::string kind, name, target;
        // Splitting at whitespace means names here hold no spaces; target stays empty for
        // directories and files.
        words >> kind >> name >> target;
        // Anything other than d or f becomes a symbolic link to target, which may dangle.
        if (kind == "d")
            fs::create_directories(root / name);
        else if (kind == "f")
            std::ofstream(root / name) << name;
        else
            fs::create_symlink(target, root / name);
    }
}

} // namespace

TEST(DirectoryWalk, MatchesFindWithLinksFollowed)
{
    TemporaryDirectory temporary;
    std::string root = temporary.path() + "/tree";
    makeTree(root,
        {
            "f plain",
            "d sub",
            "f sub/inner",
            "d sub/deeper",
            "f sub/deeper/bottom",
            "d empty",
            "l to-sub sub",
            "l to-plain plain",
            "l dangling nowhere",
            "d \xC3\xA9t\xC3\xA9",
            "f \xC3\xA9t\xC3\xA9/\xC3\xBC.txt",
            "f \xE6\x97\xA5\xE6\x9C\xAC.txt",
        });
    FindListing expected = findListing(root);
    // There are fifteen entries, counting sub's contents again under to-sub and the dangling link
    // as a file. There are six leaves: sub, sub/deeper, empty, to-sub, to-sub/deeper and the
    // accented directory.
    ASSERT_EQ(expected.events.size(), 21u);
    // A separator at the end of the root is where the entries join it.
    for (const std::string& given : { root, root + "/" }) {
        Recorder recorder;
        EXPECT_EQ(recorder.walk(given), 0) << given;
        // Both forms must yield the same paths, so no doubled separator follows the trailing
        // slash.
        EXPECT_EQ(recorder.events, expected.events) << given;
    }
}

TEST(DirectoryWalk, AnswersOfTheCallback)
{
    TemporaryDirectory temporary;
    std::string r = temporary.path();
    // One entry per directory, so the order of the calls is fixed.
    makeTree(r, { "d s/u", "f s/u/t" });
    const Event ds { WalkDirectory, r + "/s" }, du { WalkDirectory, r + "/s/u" };
    const Event ft { WalkFile, r + "/s/u/t" };
    const Event lu { WalkLeaveDirectory, r + "/s/u" }, ls { WalkLeaveDirectory, r + "/s" };
    struct Row {
        const char* name;
        std::map<std::pair<CuLong, std::string>, CuLong> answers;
        int result;
        std::vector<Event> events;
    };
    // An answer of 3 enters like WalkContinue. A skipped directory gets neither its entries nor
    // its Leave, while skipping a file changes nothing. An abort on entry returns -2 at once, but
    // an abort while leaving stops with a result of 0.
    const std::vector<Row> rows = {
        { "all go on", {}, 0, { ds, du, ft, lu, ls } },
        { "an unknown answer enters", { { { WalkDirectory, r + "/s" }, 3 } }, 0, { ds, du, ft, lu, ls } },
        { "skip a directory", { { { WalkDirectory, r + "/s/u" }, WalkSkip } }, 0, { ds, du, ls } },
        { "skip a file", { { { WalkFile, r + "/s/u/t" }, WalkSkip } }, 0, { ds, du, ft, lu, ls } },
        { "abort at a directory", { { { WalkDirectory, r + "/s" }, WalkAbort } }, -2, { ds } },
        { "abort at a file", { { { WalkFile, r + "/s/u/t" }, WalkAbort } }, -2, { ds, du, ft } },
        { "abort on leaving", { { { WalkLeaveDirectory, r + "/s/u" }, WalkAbort } }, 0, { ds, du, ft, lu } },
    };
    for (const Row& row : rows) {
        Recorder recorder;
        recorder.answers = row.answers;
        EXPECT_EQ(recorder.walk(r), row.result) << row.name;
        EXPECT_EQ(recorder.events, row.events) << row.name;
    }
}

TEST(DirectoryWalk, RootsThatAreNoDirectory)
{
    TemporaryDirectory temporary;
    makeTree(temporary.path(), { "f plain" });
    // A missing root, a plain file and an empty string all succeed without a single call.
    for (const std::string& root :
        { temporary.path() + "/missing", temporary.path() + "/plain", std::string() }) {
        Recorder recorder;
        EXPECT_EQ(recorder.walk(root), 0) << root;
        EXPECT_TRUE(recorder.events.empty()) << root;
    }
    Recorder recorder;
    // Only a null root returns -1.
    EXPECT_EQ(CuDoForEachFile(nullptr, Recorder::callback, &recorder), -1);
}

TEST(DirectoryWalk, BackslashAtTheEndOfTheRootIsASeparator)
{
    TemporaryDirectory temporary;
    // To the system the backslash is part of the name; the walk joins entries at it.
    makeTree(temporary.path(), { "d q\\", "f q\\/x" });
    Recorder recorder;
    EXPECT_EQ(recorder.walk(temporary.path() + "/q\\"), 0);
    // The entry is reported at q/x, the backslash having given way to a slash, not under the
    // backslashed name it has on disk.
    EXPECT_EQ(recorder.events, (std::vector<Event> { { WalkFile, temporary.path() + "/q/x" } }));
}

TEST(DirectoryWalk, TheSystemRootJoinsWithOneSeparator)
{
    FindListing expected = findListing("/", { "-maxdepth", "1" });
    Recorder recorder;
    // Every top-level directory is skipped, so only the root's own entries are read.
    for (const Event& event : expected.events)
        if (event.kind == WalkDirectory)
            recorder.answers[{ WalkDirectory, event.path }] = WalkSkip;
    EXPECT_EQ(recorder.walk("/"), 0);
    std::vector<Event> entries;
    // Skipped directories get no Leave call, so the reference's leaves are dropped.
    for (const Event& event : expected.events)
        if (event.kind != WalkLeaveDirectory)
            entries.push_back(event);
    // The paths must read /name, not //name.
    EXPECT_EQ(recorder.events, entries);
}

TEST(DirectoryWalk, ReadsFortyLevelsAndRefusesTheFortyFirst)
{
    for (int depth : { 40, 41 }) {
        TemporaryDirectory temporary;
        std::string chain = "d";
        // Builds d/d/.../d with depth components, so the deepest directory lies depth levels below
        // the temporary folder.
        for (int level = 1; level < depth; ++level)
            chain += "/d";
        makeTree(temporary.path(), { "d " + chain, "f " + chain + "/f" });
        Recorder recorder;
        int result = recorder.walk(temporary.path());
        std::map<CuLong, int> counts;
        for (const Event& event : recorder.events)
            ++counts[event.kind];
        if (depth == 40) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(counts,
                (std::map<CuLong, int> {
                    { WalkFile, 1 }, { WalkDirectory, 40 }, { WalkLeaveDirectory, 40 } }));
        } else {
            // At 41 the walk reports every directory down to the deepest, then returns -1 without
            // any Leave and without reaching the file.
            EXPECT_EQ(result, -1);
            EXPECT_EQ(counts, (std::map<CuLong, int> { { WalkDirectory, 41 } }));
            EXPECT_EQ(recorder.events.back().path, temporary.path() + "/" + chain);
        }
    }
}

namespace {

// Gives up once the deadline has passed, so that a walk that never ends fails the test
// instead of hanging it.
struct DeadlineRecorder : Recorder {
    // The deadline is set when the recorder is made, so the 20 seconds cover the whole walk.
    std::chrono::steady_clock::time_point deadline
        = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    bool timedOut = false;

    static CuLong callback(CuLong kind, const wchar_t* path, void* user)
    {
        DeadlineRecorder& self = *static_cast<DeadlineRecorder*>(user);
        if (std::chrono::steady_clock::now() > self.deadline) {
            // From here every call aborts; the flag tells a hang apart from a wrong listing.
            self.timedOut = true;
            return WalkAbort;
        }
        return Recorder::callback(kind, path, user);
    }
};

} // namespace

TEST(DirectoryWalk, LinkCyclesEndAsFindEndsThem)
{
    TemporaryDirectory temporary;
    std::string root = temporary.path() + "/cycles";
    // Without a check on the ancestors, two links each way double the work at each level.
    makeTree(root,
        {
            "d x",
            "d y",
            "l x/l1 ../y",
            "l x/l2 ../y",
            "l x/up ..",
            "l y/m1 ../x",
            "l y/m2 ../x",
            "f y/leaf",
            "l self .",
        });
    FindListing expected = findListing(root);
    // Without a refused ancestor in find's listing, the tree would test no cycle.
    ASSERT_FALSE(expected.loops.empty());

    DeadlineRecorder recorder;
    EXPECT_EQ(CuDoForEachFile(wide(root).c_str(), DeadlineRecorder::callback, &recorder), 0);
    ASSERT_FALSE(recorder.timedOut);
    // Find leaves an ancestor out; the walk reports it and leaves it at once unread.
    std::vector<Event> others;
    std::set<std::string> reportedLoops;
    // A path that find refused must appear as a Directory call followed at once by its Leave. Such
    // pairs are taken out, and the rest must equal find's listing.
    for (std::size_t i = 0; i < recorder.events.size(); ++i) {
        const Event& event = recorder.events[i];
        if (expected.loops.count(event.path) != 0) {
            EXPECT_EQ(event.kind, WalkDirectory) << event.path;
            ASSERT_LT(i + 1, recorder.events.size());
            EXPECT_EQ(recorder.events[i + 1], (Event { WalkLeaveDirectory, event.path }));
            reportedLoops.insert(event.path);
            // Skips the Leave just checked.
            ++i;
            continue;
        }
        others.push_back(event);
    }
    // As a set, repeats collapse: each refused path must appear at least once, and no other path
    // may be paired this way.
    EXPECT_EQ(reportedLoops, expected.loops);
    EXPECT_EQ(others, expected.events);
}

TEST(DirectoryWalk, NamesThatDoNotDecodeAreLeftOut)
{
    TemporaryDirectory temporary;
    // Only ok, the accented name and x decode. The invalid byte, the four-byte form, U+FFFF and
    // the overlong forms are all left out, and so is the undecodable directory with its contents.
    makeTree(temporary.path(),
        {
            "f ok",
            "f \xC3\xA9",
            "f bad\xE9",
            "f \xF0\x9F\x98\x80", // four-byte form
            "f \xEF\xBF\xBF", // U+FFFF
            "f \xC0\xAE\xC0\xAE", // overlong "..": the parent
            "f a\xC0\xAF"
            "b", // overlong '/'
            "f x\xC0\x80y", // overlong terminator: would read as x
            "f x",
            "d bad\xE9"
            "dir",
            "f bad\xE9"
            "dir/inner",
        });
    Recorder recorder;
    EXPECT_EQ(recorder.walk(temporary.path()), 0);
    // A multiset, so a second x read from the overlong terminator would show as a duplicate.
    std::multiset<std::string> paths;
    for (const Event& event : recorder.events) {
        // Only files appear: the undecodable directory is neither entered nor left.
        EXPECT_EQ(event.kind, WalkFile) << event;
        paths.insert(event.path);
    }
    const std::string t = temporary.path();
    EXPECT_EQ(paths, (std::multiset<std::string> { t + "/ok", t + "/\xC3\xA9", t + "/x" }));
}

TEST(DirectoryWalk, PathsBeyondTheBufferArePassedOver)
{
    TemporaryDirectory temporary;
    const std::string level(250, 'd');
    std::string directory = temporary.path() + "/" + level + "/" + level + "/" + level;
    // This is the room left after the directory and its separator, so fits gives a path of exactly
    // 1023 bytes and tooLong one of 1024.
    std::size_t room = 1023 - directory.size() - 1;
    const std::string fits(room, 'f'), tooLong(room + 1, 'g');
    fs::create_directories(directory);
    std::ofstream(directory + "/" + fits) << "x";
    std::ofstream(directory + "/" + tooLong) << "x";

    Recorder recorder;
    // The long entry is passed over and the walk goes on with the rest, yet it returns -1.
    EXPECT_EQ(recorder.walk(temporary.path()), -1);
    std::vector<std::string> files;
    for (const Event& event : recorder.events)
        if (event.kind == WalkFile)
            files.push_back(event.path);
    EXPECT_EQ(files, (std::vector<std::string> { directory + "/" + fits }));
    ASSERT_EQ(files[0].size(), 1023u);
    // Three Directory calls, three Leave calls and the one file that fits.
    EXPECT_EQ(recorder.events.size(), 7u); // three directories entered and left

    Recorder longRoot;
    // A root of 1024 bytes fails at once. One of 1023 fits, and since it does not exist it gives 0
    // without calls.
    EXPECT_EQ(longRoot.walk("/" + std::string(1023, 'r')), -1);
    EXPECT_EQ(longRoot.walk("/" + std::string(1022, 'r')), 0);
    EXPECT_TRUE(longRoot.events.empty());
}

namespace {

CuLong throwAtAFile(CuLong kind, const wchar_t*, void*)
{
    // Throws at the first file, found four levels down in a/b/c/d.
    if (kind == WalkFile)
        throw std::runtime_error("from the callback");
    return WalkContinue;
}

} // namespace

TEST(DirectoryWalk, AnExceptionOfTheCallbackClosesTheDirectories)
{
    TemporaryDirectory temporary;
    makeTree(temporary.path(), { "d a/b/c/d", "f a/b/c/d/file" });
    // The count is taken before and after, so any directory handle still open once the exception
    // has passed would raise it.
    std::size_t before = openDescriptors();
    EXPECT_THROW(CuDoForEachFile(temporary.widePath().c_str(), throwAtAFile, nullptr), std::runtime_error);
    EXPECT_EQ(openDescriptors(), before);
}

namespace {

CuLong walkEachDirectoryAgain(CuLong kind, const wchar_t* path, void* user)
{
    Recorder& recorder = *static_cast<Recorder*>(user);
    // The outer call is recorded first. For a directory, a separate walk rooted at it runs to its
    // end inside the callback; its events are marked inner and appended before the outer answer is
    // returned.
    CuLong answer = Recorder::callback(kind, path, user);
    if (kind == WalkDirectory) {
        Recorder inner;
        EXPECT_EQ(CuDoForEachFile(path, Recorder::callback, &inner), 0);
        for (Event& event : inner.events)
            event.path = "inner " + event.path;
        recorder.events.insert(recorder.events.end(), inner.events.begin(), inner.events.end());
    }
    return answer;
}

} // namespace

TEST(DirectoryWalk, ACallbackMayStartAnotherWalk)
{
    TemporaryDirectory temporary;
    const std::string r = temporary.path();
    makeTree(r, { "d s", "f s/t" });
    Recorder recorder;
    EXPECT_EQ(CuDoForEachFile(temporary.widePath().c_str(), walkEachDirectoryAgain, &recorder), 0);
    // The inner walk's file comes between the outer Directory and File calls, and the outer walk
    // goes on unaffected afterwards.
    EXPECT_EQ(recorder.events,
        (std::vector<Event> { { WalkDirectory, r + "/s" }, { WalkFile, "inner " + r + "/s/t" },
            { WalkFile, r + "/s/t" }, { WalkLeaveDirectory, r + "/s" } }));
}
