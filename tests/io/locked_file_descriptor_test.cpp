// Locked file descriptors on real files: opens and their locks against this process and
// against util-linux flock(1), creation rights, and the thin calls with their limits.
#include "io/locked_file_descriptor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "core/thread_control.h"
#include "support/flock_holder.h"
#include "support/program_output.h"
#include "support/temporary_directory.h"

namespace {
// Checks the locked file descriptor calls on real files in temporary directories: opens for
// reading and writing, the waits they make for conflicting locks held in this process or by
// flock(1), creation modes, close-on-exec, and the read, write, seek, length and truncate calls
// with their results on bad handles and counts. Background opens run through std::async and are
// judged blocked when they have not returned after 300 ms. A replacement nanosleep counts each
// pause in the thread-local pauses counter, so pauses on background threads never mix in, and
// tests reset it before the calls they watch.
thread_local int pauses = 0;
} // namespace

// The opens' retries pause in nanosleep; this one takes the C library's place in the test
// program, the library's calls included, and counts the pauses of each thread.
extern "C" int nanosleep(const timespec* pause, timespec* left)
{
    ++pauses;
    // clock_nanosleep reports failure through its return value rather than errno, so the error
    // number is moved into errno and -1 returned, as callers of nanosleep expect.
    int failure = clock_nanosleep(CLOCK_MONOTONIC, 0, pause, left);
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return 0;
}

namespace {

using fixture::FlockHolder;
using fixture::ProgramOutput;
using fixture::TemporaryDirectory;

using std::chrono::milliseconds;

// Each byte becomes one wide character of the same value, so only ASCII paths come through
// unchanged.
std::wstring widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

void writeFile(const std::string& path, const std::string& bytes)
{
    // The stream is a temporary destroyed at the end of the statement, so the bytes are flushed
    // and the file closed before the caller goes on.
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    // Reads to end of file; a file that cannot be opened gives an empty string.
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A descriptor onto a ten-byte file, closed when the test ends.
class SampleFile {
public:
    static constexpr const char* kContent = "0123456789";

    // Truncate 0 keeps the ten bytes just written; descriptors 0 to 2 are the standard handles, so
    // a real open must give more than 2.
    explicit SampleFile(const char* name = "sample")
        : path(dir.path() + "/" + name)
    {
        writeFile(path, kContent);
        fd = CuFileLockOpenWrite(widen(path).c_str(), 0);
        EXPECT_GT(fd, 2);
    }
    // Tests that close fd early must put back a new descriptor or -1, for which CuFileLockClose
    // returns 0 and closes nothing.
    ~SampleFile() { CuFileLockClose(fd); }
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    // Declared before path, so it is built first and path's initializer may use it.
    TemporaryDirectory dir;
    std::string path;
    int fd;
};

// How a lock was asked for: opening the way this layer does for reading or writing.
struct Opener {
    const char* name;
    std::function<int(const std::wstring&)> open;
};

const Opener kReader { "read", [](const std::wstring& path) { return CuFileLockOpenRead(path.c_str()); } };
// Passes 1 as the truncate argument, so a successful open empties the file.
const Opener kTruncatingWriter { "write",
    [](const std::wstring& path) { return CuFileLockOpenWrite(path.c_str(), 1); } };

std::future<int> openInBackground(const Opener& opener, const std::wstring& path)
{
    // std::launch::async forces a new thread, so an open that blocks on a lock leaves the test
    // free to check and then release it.
    return std::async(std::launch::async, opener.open, path);
}

bool stillWaiting(std::future<int>& pending)
{
    // Takes an open that has not finished within 300 ms as blocked; it is used only where a wait
    // is expected.
    return pending.wait_for(milliseconds(300)) == std::future_status::timeout;
}

} // namespace

TEST(LockedFileDescriptor, StandardHandles)
{
    EXPECT_EQ(CuFileLockGetStdIn(), 0);
    EXPECT_EQ(CuFileLockGetStdOut(), 1);
    EXPECT_EQ(CuFileLockGetStdErr(), 2);
}

TEST(LockedFileDescriptor, OpenForWritingCreatesGroupWritableFilesWhateverTheMask)
{
    TemporaryDirectory dir;
    std::string path = dir.path() + "/created";
    mode_t before = umask(077);
    int fd = CuFileLockOpenWrite(widen(path).c_str(), 1);
    mode_t after = umask(before);
    ASSERT_GT(fd, 2);
    EXPECT_EQ(CuFileLockClose(fd), 1);
    // 664 is 666 with only the other-write bit masked, so the open applies a mask of 002 of its
    // own instead of the 077 set above.
    EXPECT_EQ(ProgramOutput({ "stat", "-c", "%a", path }), "664\n");
    // The mask handed back when restoring shows the open left the process mask at 002.
    EXPECT_EQ(after, 002u);
}

TEST(LockedFileDescriptor, OpenForWritingKeepsOrEmptiesTheContentAndStartsAtZero)
{
    for (CuLong truncate : { 0, 1 }) {
        SCOPED_TRACE(truncate);
        TemporaryDirectory dir;
        std::string path = dir.path() + "/kept";
        writeFile(path, "0123456789");
        int fd = CuFileLockOpenWrite(widen(path).c_str(), truncate);
        ASSERT_GT(fd, 2);
        EXPECT_EQ(CuFileLockTell(fd), 0);
        EXPECT_EQ(readFile(path), truncate ? "" : "0123456789");
        // A last argument of 0 writes at the position, overwriting "01" when the content was kept;
        // 1 writes at the end whatever the position, giving "ab23456789XY", or "abXY" after
        // truncation.
        EXPECT_EQ(CuFileLockWrite(fd, 2, "ab", 0), 2);
        EXPECT_EQ(CuFileLockWrite(fd, 2, "XY", 1), 2);
        EXPECT_EQ(readFile(path), truncate ? "abXY" : "ab23456789XY");
        CuFileLockClose(fd);
    }
}

TEST(LockedFileDescriptor, OpenOfWhatCannotBeOpenedFailsWithoutWaiting)
{
    TemporaryDirectory dir;
    std::wstring missing = dir.widePath() + L"/missing";
    std::wstring inMissingDirectory = dir.widePath() + L"/none/file";
    // The pauses are counted, not timed, so that a busy machine fails nothing.
    pauses = 0;
    // None of these can be opened: a missing file, a file in a missing directory, a null path, and
    // the missing file again through the narrow-path wait.
    EXPECT_EQ(CuFileLockOpenRead(missing.c_str()), -1);
    EXPECT_EQ(CuFileLockOpenWrite(inMissingDirectory.c_str(), 1), -1);
    EXPECT_EQ(CuFileLockOpenRead(nullptr), -1);
    EXPECT_EQ(WaitForFileLock((dir.path() + "/missing").c_str(), O_RDONLY), -1);
    const int paused = pauses;
    EXPECT_EQ(paused, 0) << "a failed open paused to try again";
    // ThreadSleepMillis goes through nanosleep, so one more pause proves the counter sees sleeps
    // and the zero above means something.
    ThreadSleepMillis(1);
    EXPECT_EQ(pauses, paused + 1) << "the pauses are not counted here";
    // A failed read open must not have created the file.
    EXPECT_FALSE(std::filesystem::exists(dir.path() + "/missing"));
}

TEST(LockedFileDescriptor, DescriptorsAreNotInheritedByCommands)
{
    SampleFile file;
    // FD_CLOEXEC closes the descriptor in any program this process execs, so commands never
    // receive it.
    EXPECT_NE(fcntl(file.fd, F_GETFD) & FD_CLOEXEC, 0);
    CuFileLockClose(file.fd);
    file.fd = CuFileLockOpenRead(widen(file.path).c_str());
    ASSERT_GT(file.fd, 2);
    EXPECT_NE(fcntl(file.fd, F_GETFD) & FD_CLOEXEC, 0);
}

// Locks of two descriptors conflict inside one process as between processes.
TEST(LockedFileDescriptor, SecondOpenerWaitsOnlyForAConflictingLock)
{
    struct Row {
        const Opener& first;
        const Opener& second;
        bool waits;
    };
    // Only two readers share the file; any pairing with a writer makes the second open wait until
    // the first is closed.
    const Row rows[] = {
        { kReader, kReader, false },
        { kReader, kTruncatingWriter, true },
        { kTruncatingWriter, kReader, true },
        { kTruncatingWriter, kTruncatingWriter, true },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.first.name << " then " << row.second.name);
        TemporaryDirectory dir;
        std::string path = dir.path() + "/shared";
        writeFile(path, "content");
        int first = row.first.open(widen(path));
        ASSERT_GT(first, 2);
        // Written by the first writer after its open, so a second truncation shows.
        if (&row.first == &kTruncatingWriter)
            CuFileLockWrite(first, 7, "content", 0);
        std::future<int> second = openInBackground(row.second, widen(path));
        // An open that must not wait has the whole limit to finish while the first is open.
        if (row.waits) {
            EXPECT_TRUE(stillWaiting(second));
        } else {
            EXPECT_EQ(second.wait_for(milliseconds(5000)), std::future_status::ready) << "waited";
        }
        // While the second open waits, a second writer has not yet truncated the file.
        EXPECT_EQ(readFile(path), "content");
        EXPECT_EQ(CuFileLockClose(first), 1);
        ASSERT_EQ(second.wait_for(milliseconds(5000)), std::future_status::ready);
        int fd = second.get();
        EXPECT_GT(fd, 2);
        // Only a second writer, once it has the lock, empties the file.
        EXPECT_EQ(readFile(path), &row.second == &kTruncatingWriter ? "" : "content");
        CuFileLockClose(fd);
    }
}

// flock(1) stands for another program holding the file.
TEST(LockedFileDescriptor, OpensWaitForLocksOfOtherProcesses)
{
    struct Row {
        const char* held;
        const Opener& opener;
        const char* contentAfter;
    };
    // A shared flock blocks the truncating writer and an exclusive one blocks even a reader; the
    // content after is empty only when the writer truncated.
    const Row rows[] = { { "-s", kTruncatingWriter, "" }, { "-x", kReader, "content" } };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "flock " << row.held << ", " << row.opener.name);
        TemporaryDirectory dir;
        std::string path = dir.path() + "/held";
        writeFile(path, "content");
        // Declared before the holder so it is destroyed after it when an assertion ends the loop
        // early, since a std::async future's destructor waits for the open to return.
        std::future<int> pending;
        FlockHolder holder(path, row.held);
        pending = openInBackground(row.opener, widen(path));
        EXPECT_TRUE(stillWaiting(pending));
        // The waiting writer does not truncate before it holds the lock.
        EXPECT_EQ(readFile(path), "content");
        holder.release();
        ASSERT_EQ(pending.wait_for(milliseconds(5000)), std::future_status::ready);
        int fd = pending.get();
        ASSERT_GT(fd, 2);
        EXPECT_EQ(readFile(path), row.contentAfter);
        char bytes[16];
        // The 16-byte buffer is larger than the file, so the read returns its whole length: 0
        // after truncation, 7 for "content".
        EXPECT_EQ(CuFileLockRead(fd, sizeof bytes, bytes), CuLong(std::string(row.contentAfter).size()));
        CuFileLockClose(fd);
    }
}

TEST(LockedFileDescriptor, ReadAndWriteLimits)
{
    struct Row {
        const char* call;
        bool onFile;
        CuLong n;
        CuLong result;
    };
    // Zero counts give 0, negative counts and the handle -1 give -1, and a successful call moves
    // all 4 bytes.
    const Row rows[] = {
        { "read", true, 0, 0 },
        { "read", true, -1, -1 },
        { "read", false, 4, -1 },
        { "read", true, 4, 4 },
        { "write", true, 0, 0 },
        { "write", true, -1, -1 },
        { "write", false, 4, -1 },
        { "write", true, 4, 4 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.call << (row.onFile ? " file " : " -1 ") << row.n);
        SampleFile file;
        // Each row starts at position 2 of a fresh ten-byte file.
        ASSERT_EQ(CuFileLockSeek(file.fd, 2, 0), 1);
        char block[8] = "wxyz";
        int handle = row.onFile ? file.fd : -1;
        CuLong result = std::string(row.call) == "read" ? CuFileLockRead(handle, row.n, block)
                                                        : CuFileLockWrite(handle, row.n, block, 0);
        EXPECT_EQ(result, row.result);
        // The position moves only by a positive result: a read or write of 4 leaves it at 6, and
        // failures or zero counts leave it at 2.
        EXPECT_EQ(CuFileLockTell(file.fd), 2 + (result > 0 ? result : 0));
        std::string expected = SampleFile::kContent;
        if (std::string(row.call) == "write" && result > 0)
            expected.replace(2, 4, "wxyz");
        EXPECT_EQ(readFile(file.path), expected);
    }
}

TEST(LockedFileDescriptor, ReadingHandleZeroReadsStandardInput)
{
    SampleFile file;
    // Standard input is saved with dup and replaced by the sample file, so handle 0 reads its
    // first bytes.
    int saved = dup(STDIN_FILENO);
    int input = open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(input, 0);
    dup2(input, STDIN_FILENO);
    close(input);
    char block[4];
    CuLong got = CuFileLockRead(0, sizeof block, block);
    // Restored before any check, so later tests keep their own standard input.
    dup2(saved, STDIN_FILENO);
    close(saved);
    EXPECT_EQ(got, 4);
    EXPECT_EQ(std::string(block, 4), "0123");
}

TEST(LockedFileDescriptor, ReadOnlyDescriptorRefusesWrites)
{
    SampleFile file;
    CuFileLockClose(file.fd);
    file.fd = CuFileLockOpenRead(widen(file.path).c_str());
    ASSERT_GT(file.fd, 2);
    // Both the positioned and the end-of-file write fail on a descriptor opened for reading.
    EXPECT_EQ(CuFileLockWrite(file.fd, 1, "x", 0), -1);
    EXPECT_EQ(CuFileLockWrite(file.fd, 1, "x", 1), -1);
    EXPECT_EQ(readFile(file.path), SampleFile::kContent);
}

TEST(LockedFileDescriptor, SeekFromEachOrigin)
{
    struct Row {
        CuLong offset;
        CuLong origin;
        int result;
        CuLong position;
    };
    // Origins 0, 1 and 2 count from the start, the position and the end: from 4, 3 from the
    // position and -3 from the end both give 7. A seek past the end succeeds; a negative absolute
    // offset or an origin outside 0 to 2 returns 0 and leaves the position at 4.
    const Row rows[] = {
        { 0, 0, 1, 0 },
        { 3, 1, 1, 7 },
        { -2, 1, 1, 2 },
        { -3, 2, 1, 7 },
        { 20, 0, 1, 20 },
        { -1, 0, 0, 4 },
        { 2, 3, 0, 4 },
        { 2, -1, 0, 4 },
    };
    SampleFile file;
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << row.offset << " from " << row.origin);
        // Every row starts from 4, so a failed seek shows as 4.
        ASSERT_EQ(CuFileLockSeek(file.fd, 4, 0), 1);
        EXPECT_EQ(CuFileLockSeek(file.fd, row.offset, row.origin), row.result);
        EXPECT_EQ(CuFileLockTell(file.fd), row.position);
    }
    EXPECT_EQ(CuFileLockSeek(-1, 0, 0), 0);
    EXPECT_EQ(CuFileLockTell(-1), -1);
}

TEST(LockedFileDescriptor, LengthKeepsThePositionAndTruncateCutsThere)
{
    SampleFile file;
    ASSERT_EQ(CuFileLockSeek(file.fd, 4, 0), 1);
    EXPECT_EQ(CuFileLockGetLength(file.fd), 10);
    EXPECT_EQ(CuFileLockTell(file.fd), 4);
    ASSERT_EQ(CuFileLockSeek(file.fd, 5, 0), 1);
    // Truncate returns 0 on success and cuts the file at the position, 5, which stays where it
    // was.
    EXPECT_EQ(CuFileLockTruncate(file.fd), 0);
    EXPECT_EQ(CuFileLockTell(file.fd), 5);
    EXPECT_EQ(CuFileLockGetLength(file.fd), 5);
    EXPECT_EQ(ProgramOutput({ "stat", "-c", "%s", file.path }), "5\n");
    EXPECT_EQ(CuFileLockGetLength(-1), -1);
    EXPECT_LT(CuFileLockTruncate(-1), 0);
}

// Positions reach callers as 32 bits, but the file itself is cut where the descriptor
// really stands: nothing beyond 4 GiB is lost.
TEST(LockedFileDescriptor, PositionsPastFourGigabytesKeepTheirLow32Bits)
{
    SampleFile file;
    // 2^32 + 10 bytes, whose low 32 bits are the 10 reported as the length.
    const std::uintmax_t big = (std::uintmax_t(1) << 32) + 10;
    std::filesystem::resize_file(file.path, big);
    EXPECT_EQ(CuFileLockGetLength(file.fd), 10);
    // -4 from the end reaches 2^32 + 6, told as 6.
    ASSERT_EQ(CuFileLockSeek(file.fd, -4, 2), 1);
    EXPECT_EQ(CuFileLockTell(file.fd), 6);
    EXPECT_EQ(CuFileLockTruncate(file.fd), 0);
    EXPECT_EQ(std::filesystem::file_size(file.path), big - 4);
}

TEST(LockedFileDescriptor, CloseNeverClosesStandardInputOrTheInvalidHandle)
{
    EXPECT_EQ(CuFileLockClose(-1), 0);
    // Handle 0 is not closed: the call returns 0 and descriptor 0 stays valid.
    EXPECT_EQ(CuFileLockClose(0), 0);
    EXPECT_NE(fcntl(0, F_GETFD), -1);
    SampleFile file;
    EXPECT_EQ(CuFileLockClose(file.fd), 1);
    EXPECT_EQ(fcntl(file.fd, F_GETFD), -1);
    // A second close of the same descriptor returns 0.
    EXPECT_EQ(CuFileLockClose(file.fd), 0);
    // Set to -1 so the destructor closes nothing, since the number may by then belong to another
    // open.
    file.fd = -1;
}
