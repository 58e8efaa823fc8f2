// The flock-based open: which locks conflict, truncation only under the lock, and
// descriptors that a started command does not inherit.
#include "platform/open_with_lock.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sys/file.h>
#include <unistd.h>

#include "support/temporary_directory.h"

namespace {

using fixture::TemporaryDirectory;

// The file holds these ten characters without the terminator, so sizeof kContent - 1, which is 10,
// is the size a refused open must leave behind.
const char kContent[] = "0123456789";

std::string writeSample(const TemporaryDirectory& dir)
{
    std::string path = dir.path() + "/sample";
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // whole before the path is returned.
    std::ofstream(path, std::ios::binary) << kContent;
    return path;
}

// A lock taken straight with flock on a descriptor of its own.
class HeldLock {
public:
    // The descriptor is read-only; flock takes an exclusive lock on it all the same.
    HeldLock(const std::string& path, int kind)
        : mFd(open(path.c_str(), O_RDONLY | O_CLOEXEC))
    {
        EXPECT_GE(mFd, 0);
        // LOCK_NB makes a lock that cannot be had fail this expectation at once instead of
        // blocking the test.
        EXPECT_EQ(flock(mFd, kind | LOCK_NB), 0);
    }
    // Closing the only descriptor of this open drops its lock.
    ~HeldLock() { close(mFd); }
    HeldLock(const HeldLock&) = delete;
    HeldLock& operator=(const HeldLock&) = delete;

private:
    int mFd;
};

} // namespace

TEST(OpenWithLock, ConflictingLocksGiveEagainAndLeaveTheFileAlone)
{
    struct Row {
        int held;
        int flags;
        bool conflicts;
    };
    const Row rows[] = {
        { LOCK_SH, O_RDONLY | kOpenSharedLock, false },
        { LOCK_SH, O_RDWR | O_TRUNC | kOpenExclusiveLock, true },
        { LOCK_EX, O_RDONLY | kOpenSharedLock, true },
        { LOCK_EX, O_RDWR | O_TRUNC | kOpenExclusiveLock, true },
        { LOCK_EX, O_RDWR | O_TRUNC, false },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "held " << row.held << ", flags " << std::hex << row.flags);
        TemporaryDirectory dir;
        std::string path = writeSample(dir);
        HeldLock lock(path, row.held);
        // Cleared so that an errno left from earlier cannot pass the EAGAIN check.
        errno = 0;
        int fd = CuPlatformOpenWithLock(path.c_str(), row.flags, 0664);
        if (row.conflicts) {
            EXPECT_EQ(fd, -1);
            EXPECT_EQ(errno, EAGAIN);
            // Still 10 bytes: O_TRUNC was not applied before the lock was refused.
            EXPECT_EQ(std::filesystem::file_size(path), sizeof kContent - 1);
        } else {
            EXPECT_GE(fd, 0);
            close(fd);
        }
    }
}

TEST(OpenWithLock, TruncatesOnceTheLockIsHeld)
{
    TemporaryDirectory dir;
    std::string path = writeSample(dir);
    int fd = CuPlatformOpenWithLock(path.c_str(), O_RDWR | O_TRUNC | kOpenExclusiveLock, 0664);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(std::filesystem::file_size(path), 0u);
    int other = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    // A shared lock through another open fails, so the exclusive lock is still held after the call
    // returns.
    EXPECT_NE(flock(other, LOCK_SH | LOCK_NB), 0);
    EXPECT_EQ(errno, EWOULDBLOCK);
    close(other);
    // Close-on-exec is set, so a started command does not inherit the descriptor or its lock.
    EXPECT_NE(fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    close(fd);
}

TEST(OpenWithLock, AFailedOpenKeepsItsErrno)
{
    TemporaryDirectory dir;
    errno = 0;
    EXPECT_EQ(
        CuPlatformOpenWithLock((dir.path() + "/missing").c_str(), O_RDONLY | kOpenSharedLock, 0664), -1);
    EXPECT_EQ(errno, ENOENT);
}
