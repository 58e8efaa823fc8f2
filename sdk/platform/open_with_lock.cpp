// Linux stand-in for open with O_SHLOCK and O_EXLOCK: open, flock, then truncate.
#include "platform/open_with_lock.h"

#include <cerrno>
#include <sys/file.h>
#include <unistd.h>

namespace {

// Closes without letting close's errno replace the failure being reported.
int closeFailing(int fd)
{
    int saved = errno;
    close(fd);
    errno = saved;
    return -1;
}

} // namespace

int CuPlatformOpenWithLock(const char* path, int flags, mode_t mode)
{
    int lock = (flags & kOpenExclusiveLock) ? LOCK_EX : (flags & kOpenSharedLock) ? LOCK_SH : 0;
    bool truncate = (flags & O_TRUNC) != 0;
    int openFlags = (flags & ~(kOpenSharedLock | kOpenExclusiveLock | O_TRUNC)) | O_CLOEXEC;
    int fd = open(path, openFlags, mode);
    if (fd == -1)
        return -1;
    // flock locks belong to the open file description: even another descriptor of this
    // process conflicts, as the lock flags of open did.
    if (lock != 0 && flock(fd, lock | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK)
            errno = EAGAIN;
        return closeFailing(fd);
    }
    if (truncate && ftruncate(fd, 0) != 0)
        return closeFailing(fd);
    return fd;
}
