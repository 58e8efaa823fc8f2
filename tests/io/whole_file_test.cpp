// Whole-file functions on real files in a temporary folder: writes and appends, formatted
// text as UTF-8 however long, reads of every byte with and without a byte-order mark,
// and copies, including copies of a file onto itself by any name.
#include "io/whole_file.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "core/exceptions.h"
#include "support/forked_child.h"
#include "support/random_bytes.h"
#include "support/streams.h"
#include "support/temporary_directory.h"
#include "support/test_files.h"
#include "support/thread_state.h"
#include "support/utf8_text.h"

namespace {

namespace fs = std::filesystem;
using fixture::ChildReport;
using fixture::exclusiveLockIsFree;
using fixture::randomBytes;
using fixture::readFileBytes;
using fixture::runInChild;
using fixture::TemporaryDirectory;
using fixture::thrownText;
using fixture::wide;
using fixture::writeFileBytes;

void appendFormatted(const std::wstring& path, const wchar_t* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    CuVFileAppendf(path.c_str(), fmt, args);
    va_end(args);
}

class WholeFile : public ::testing::Test {
protected:
    std::string file(const std::string& name) const { return temporary.path() + "/" + name; }
    std::wstring wideFile(const std::string& name) const { return wide(file(name)); }

    TemporaryDirectory temporary;
};

} // namespace

TEST_F(WholeFile, WritesAndAppendsBytes)
{
    const std::wstring path = wideFile("\xC3\xA9t\xC3\xA9.bin");
    CuFileWrite(path.c_str(), "old contents", 12);
    CuFileWrite(path.c_str(), "a\0b", 3);
    EXPECT_EQ(readFileBytes(file("\xC3\xA9t\xC3\xA9.bin")), std::string("a\0b", 3));
    CuFileAppend(path.c_str(), "cd", 2);
    CuFileAppend(path.c_str(), "e", 1);
    EXPECT_EQ(readFileBytes(file("\xC3\xA9t\xC3\xA9.bin")), std::string("a\0bcde", 6));
    CuFileAppend(wideFile("new").c_str(), "x", 1);
    EXPECT_EQ(readFileBytes(file("new")), "x");

    CuFileWrite(wideFile("missing/x").c_str(), "x", 1);
    CuFileAppend(wideFile("missing/x").c_str(), "x", 1);
    EXPECT_FALSE(fs::exists(file("missing")));
}

TEST_F(WholeFile, FormatsUTF8Text)
{
    const std::wstring path = wideFile("text");
    CuFilePrintf(path.c_str(), L"%d %ls", 42, L"\u00E9\u65E5");
    EXPECT_EQ(readFileBytes(file("text")), "42 \xC3\xA9\xE6\x97\xA5");
    CuFileAppendf(path.c_str(), L"|%ls|", L"\u00FC");
    EXPECT_EQ(readFileBytes(file("text")), "42 \xC3\xA9\xE6\x97\xA5|\xC3\xBC|");
    // Far longer than the string forms' scratch: nothing is cut.
    std::wstring longText(100000, L'\u00E9');
    CuFilePrintf(path.c_str(), L"%ls", longText.c_str());
    appendFormatted(path, L"%c", L'z');
    std::string expected;
    for (std::size_t i = 0; i < longText.size(); ++i)
        expected += "\xC3\xA9";
    EXPECT_EQ(readFileBytes(file("text")), expected + "z");
}

TEST_F(WholeFile, ReadsEveryByte)
{
    const std::string bytes = randomBytes(100000);
    for (const std::string& mark : { std::string(), std::string("\xEF\xBB\xBF"), std::string("\xFF\xFE") }) {
        writeFileBytes(file("data"), mark + bytes);
        EXPECT_EQ(CuFileReadAll(wideFile("data").c_str()), mark + bytes) << mark.size();
    }
    writeFileBytes(file("empty"), "");
    EXPECT_EQ(CuFileReadAll(wideFile("empty").c_str()), "");
    EXPECT_EQ(thrownText([&] { CuFileReadAll(wideFile("missing").c_str()); }),
        L"Could not open file " + wideFile("missing") + L".");
}

TEST_F(WholeFile, CopiesEveryByte)
{
    for (std::size_t size : { 0u, 5u * 1024u * 1024u }) {
        const std::string bytes = randomBytes(size);
        writeFileBytes(file("source"), bytes);
        writeFileBytes(file("copy"), "what was there before");
        CuFileCopy(wideFile("copy").c_str(), wideFile("source").c_str());
        EXPECT_EQ(readFileBytes(file("copy")), bytes) << size;
        EXPECT_TRUE(exclusiveLockIsFree(file("source")));
        EXPECT_TRUE(exclusiveLockIsFree(file("copy")));
    }
    // No source: the destination is not touched.
    EXPECT_EQ(thrownText([&] { CuFileCopy(wideFile("copy").c_str(), wideFile("missing").c_str()); }),
        L"Could not open file " + wideFile("missing") + L".");
    EXPECT_EQ(readFileBytes(file("copy")).size(), 5u * 1024u * 1024u);
}

TEST_F(WholeFile, RefusesToCopyAFileOntoItself)
{
    writeFileBytes(file("only"), "precious");
    ASSERT_EQ(link(file("only").c_str(), file("hard").c_str()), 0);
    fs::create_symlink(file("only"), file("soft"));
    for (const char* name : { "only", "hard", "soft" }) {
        bool refused = false;
        try {
            CuFileCopy(wideFile(name).c_str(), wideFile("only").c_str());
        } catch (const Util::FileException& e) {
            refused = true;
            EXPECT_NE(std::wstring(e.what()).find(wideFile("only")), std::wstring::npos);
        }
        EXPECT_TRUE(refused) << name;
        EXPECT_EQ(readFileBytes(file("only")), "precious") << name;
        EXPECT_TRUE(exclusiveLockIsFree(file("only"))) << name;
    }
}

TEST_F(WholeFile, ASourceThatDoesNotReadLeavesTheDestination)
{
    // Directories open but do not read. The copy takes its locks in the order of device
    // and inode numbers, so both orders are taken: the root (inode 2) comes before any
    // destination of its file system, and folders, each with a destination in it, are
    // made until one folder comes after another's destination. File systems spread
    // folders over their inode numbers, and a file in a folder takes a number near it.
    auto key = [](const std::string& path) {
        struct stat status;
        stat(path.c_str(), &status);
        return std::make_pair(status.st_dev, status.st_ino);
    };
    std::vector<std::string> folders { "/" };
    std::vector<std::string> destinations;
    std::pair<std::string, std::string> before; // the destination, then a later source
    std::pair<std::string, std::string> after;
    for (int i = 0; i < 64 && (before.first.empty() || after.first.empty()); ++i) {
        folders.push_back(file("folder" + std::to_string(i)));
        fs::create_directory(folders.back());
        destinations.push_back(folders.back() + "/destination");
        writeFileBytes(destinations.back(), "earlier contents");
        for (const std::string& destination : destinations) {
            for (const std::string& folder : folders) {
                if (destination.rfind(folder + "/", 0) == 0)
                    continue;
                (key(destination) < key(folder) ? before : after) = { destination, folder };
            }
        }
    }
    ASSERT_FALSE(before.first.empty()) << "no folder came after a destination";
    ASSERT_FALSE(after.first.empty()) << "no folder came before a destination";
    for (const auto& [destination, source] : { before, after }) {
        EXPECT_EQ(thrownText([&] { CuFileCopy(wide(destination).c_str(), wide(source).c_str()); }),
            L"Read failed for file: " + wide(source) + L".");
        EXPECT_EQ(readFileBytes(destination), "earlier contents") << source;
        EXPECT_TRUE(exclusiveLockIsFree(destination)) << source;
    }
    // Nor is a missing destination made.
    EXPECT_NE(thrownText([&] { CuFileCopy(wideFile("new").c_str(), wideFile("folder0").c_str()); }), L"");
    EXPECT_FALSE(fs::exists(file("new")));
    // Either way round, a source that reads is copied whole.
    writeFileBytes(file("before"), std::string(100000, 'b'));
    writeFileBytes(file("after"), std::string(100000, 'a'));
    for (const auto& [from, to] : { std::pair { "before", "after" }, std::pair { "after", "before" } }) {
        writeFileBytes(file(from), std::string(100000, *from));
        CuFileCopy(wideFile(to).c_str(), wideFile(from).c_str());
        EXPECT_EQ(readFileBytes(file(to)), std::string(100000, *from)) << from;
    }
}

TEST_F(WholeFile, CrosswiseCopiesBothFinish)
{
    // Each copy holds its source's shared lock while it takes the destination's exclusive
    // one; copies the other way round must not wait on each other for ever, so they run in
    // a child that is killed when it outlives the limit.
    // Files of a piece and more, copied quickly, so that copies often overlap.
    const std::string x = randomBytes(70000), y = randomBytes(3000);
    writeFileBytes(file("a"), x);
    writeFileBytes(file("b"), y);
    ChildReport report = runInChild(
        [&] {
            // First the overlap made certain: the copy from a waits for b's exclusive
            // lock, held off by a shared lock taken here, before the copy from b starts.
            // The copies take their locks in the order of inode numbers: where a's comes
            // first, the first copy holds a's shared lock meanwhile and the second waits
            // for it; otherwise the second takes both and may end before it is seen.
            int holder = open(file("b").c_str(), O_RDONLY | O_CLOEXEC);
            if (holder == -1 || flock(holder, LOCK_SH) != 0)
                return std::string("could not hold b");
            // Each copy is seen asleep in its wait before the next step, however busy the
            // machine is.
            std::atomic<pid_t> firstId { 0 }, secondId { 0 };
            auto reaches = [](std::atomic<pid_t>& id, std::string_view states) {
                while (id == 0)
                    std::this_thread::yield();
                return fixture::reachesWithin(id, states, std::chrono::seconds(10));
            };
            std::thread first([&] {
                firstId = fixture::currentThreadId();
                CuFileCopy(wideFile("b").c_str(), wideFile("a").c_str());
            });
            bool firstWaited = reaches(firstId, "S");
            std::thread second([&] {
                secondId = fixture::currentThreadId();
                CuFileCopy(wideFile("a").c_str(), wideFile("b").c_str());
            });
            bool secondWaited = reaches(secondId, "S?");
            close(holder);
            first.join();
            second.join();
            if (!firstWaited || !secondWaited)
                return std::string("a copy did not wait for the other's lock");
            // Then copies that overlap as they happen to.
            std::string faults;
            auto copies = [&](const std::string& from, const std::string& to) {
                auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
                for (int round = 0; round < 2000 && std::chrono::steady_clock::now() < until; ++round) {
                    CuFileCopy(wideFile(to).c_str(), wideFile(from).c_str());
                    std::string got = CuFileReadAll(wideFile(to).c_str());
                    if (got != x && got != y)
                        faults += to + " held " + std::to_string(got.size()) + " bytes\n";
                }
            };
            std::thread forth(copies, "a", "b");
            std::thread back(copies, "b", "a");
            forth.join();
            back.join();
            return faults.empty() ? std::string("finished") : faults;
        },
        std::chrono::seconds(60));
    ASSERT_TRUE(report.finished) << "the crosswise copies waited on each other";
    EXPECT_EQ(report.text, "finished");
    for (const char* name : { "a", "b" }) {
        std::string bytes = readFileBytes(file(name));
        EXPECT_TRUE(bytes == x || bytes == y) << name;
        EXPECT_TRUE(exclusiveLockIsFree(file(name))) << name;
    }
}
