// Open-time file locks on Linux, whose open has no lock flags: the file is opened and
// then locked with flock, in one call. Nothing else lives here.
#pragma once

#include <fcntl.h>
#include <sys/types.h>

// Lock requests that travel in the open flags. They are taken out before open sees
// the flags, so any bits that no open flag of ours uses will do.
constexpr int kOpenSharedLock = 0x10000000;
constexpr int kOpenExclusiveLock = 0x20000000;
static_assert(((kOpenSharedLock | kOpenExclusiveLock)
                  & (O_ACCMODE | O_CREAT | O_EXCL | O_TRUNC | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW
                      | O_DIRECTORY))
    == 0);

// Opens path with flags and mode, then takes the lock that the flags ask for without
// waiting (exclusive wins when both are given). The descriptor has O_CLOEXEC. O_TRUNC
// is applied only once the lock is held, so a holder of the lock never sees its file
// emptied. -1 with errno EAGAIN when the lock is held elsewhere (the descriptor is
// closed again); -1 with the failing call's errno otherwise.
int CuPlatformOpenWithLock(const char* path, int flags, mode_t mode);
