// Locked file descriptors: the locked opens with their retries, and thin calls on
// the descriptors that turn every failure into a result value.
#include "io/locked_file_descriptor.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/owned_buffer.h"
#include "core/system_path.h"
#include "core/thread_control.h"
#include "platform/open_with_lock.h"

namespace {

// Read and write for owner and group, read for others; the umask of 002 set before each open for
// writing removes none of these bits, so created files get exactly 0664.
constexpr mode_t kCreateMode = 0664;
// Group-writable files, whatever mask the process started with.
constexpr mode_t kCreateMask = 002;
constexpr CuULong kRetryMillis = 100;

// Converts the wide path to the system's bytes, which the owner frees on every return, tries the
// locked open once, and on failure hands over to WaitForFileLock, which tries again at once and
// only then starts waiting.
int openLocked(const wchar_t* path, int flags)
{
    Util::CuOwned<char> bytes(CuPathDupSystem(path));
    if (bytes == nullptr)
        return -1;
    int fd = CuPlatformOpenWithLock(bytes.get(), flags, kCreateMode);
    if (fd == -1)
        fd = WaitForFileLock(bytes.get(), flags);
    return fd;
}

// Positions cross this layer as 32 bits; the file's own stay 64.
CuLong low32(off_t position) { return static_cast<CuLong>(static_cast<CuULong>(position)); }

} // namespace

int CuFileLockGetStdIn() { return STDIN_FILENO; }
int CuFileLockGetStdOut() { return STDOUT_FILENO; }
int CuFileLockGetStdErr() { return STDERR_FILENO; }

int CuFileLockOpenRead(const wchar_t* path) { return openLocked(path, O_RDONLY | kOpenSharedLock); }

int CuFileLockOpenWrite(const wchar_t* path, CuLong truncate)
{
    // Set before the open so that a file created here keeps every bit of 0664; the mask then stays
    // in force for the whole process.
    umask(kCreateMask);
    return openLocked(path, O_RDWR | O_CREAT | kOpenExclusiveLock | (truncate != 0 ? O_TRUNC : 0));
}

int WaitForFileLock(const char* path, int flags)
{
    for (;;) {
        umask(kCreateMask);
        int fd = CuPlatformOpenWithLock(path, flags, kCreateMode);
        if (fd != -1)
            return fd;
        // Only EAGAIN, the lock held elsewhere, is waited out; any other error, such as a missing
        // file, returns -1 at once.
        if (errno != EAGAIN)
            return -1;
        ThreadSleepMillis(kRetryMillis);
    }
}

CuLong CuFileLockRead(int handle, CuLong n, void* block)
{
    // A zero count returns 0 before the handle is checked, so even the handle -1 reads nothing
    // without failing.
    if (n == 0)
        return 0;
    if (n < 0 || handle == -1)
        return -1;
    return static_cast<CuLong>(read(handle, block, static_cast<size_t>(n)));
}

CuLong CuFileLockWrite(int handle, CuLong n, const void* block, CuLong seekToEnd)
{
    if (n == 0)
        return 0;
    if (n < 0 || handle == -1)
        return -1;
    // A failed seek to the end writes nothing and returns -1.
    if (seekToEnd != 0 && lseek(handle, 0, SEEK_END) == -1)
        return -1;
    return static_cast<CuLong>(write(handle, block, static_cast<size_t>(n)));
}

int CuFileLockSeek(int handle, CuLong offset, CuLong origin)
{
    int whence;
    switch (origin) {
    case 0:
        whence = SEEK_SET;
        break;
    case 1:
        whence = SEEK_CUR;
        break;
    case 2:
        whence = SEEK_END;
        break;
    default:
        // Any other origin fails without moving the position.
        return 0;
    }
    return lseek(handle, static_cast<off_t>(offset), whence) == -1 ? 0 : 1;
}

CuLong CuFileLockTell(int handle)
{
    off_t position = lseek(handle, 0, SEEK_CUR);
    // Only the low 32 bits are kept: a position of 2^32 + 5 reads as 5.
    return position == -1 ? -1 : low32(position);
}

CuLong CuFileLockGetLength(int handle)
{
    // The length is the offset of the end; the position remembered first is restored before
    // returning.
    off_t position = lseek(handle, 0, SEEK_CUR);
    if (position == -1)
        return -1;
    off_t length = lseek(handle, 0, SEEK_END);
    if (length == -1)
        return -1;
    lseek(handle, position, SEEK_SET);
    return low32(length);
}

int CuFileLockTruncate(int handle)
{
    // The current position becomes the new length of the file.
    off_t position = lseek(handle, 0, SEEK_CUR);
    if (position == -1)
        return -1;
    return ftruncate(handle, position);
}

int CuFileLockClose(int handle)
{
    // Standard output and error, 1 and 2, are closed like any other descriptor.
    if (handle == -1 || handle == STDIN_FILENO)
        return 0;
    return close(handle) == 0 ? 1 : 0;
}
