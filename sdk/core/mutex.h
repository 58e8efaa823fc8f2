// A recursive mutex that throws on failure, and its scope guard.
#pragma once

#include "core/thread_mutexes.h"

namespace Util {

// Throws MutexException when the mutex cannot be made or acquired.
class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void acquire();
    // Releases one level; the thread layer's result (EPERM when the caller is not the owner).
    int release();

    // Holds one level of the mutex for its own lifetime; a copy holds one more level.
    class Acquire {
    public:
        explicit Acquire(Mutex& m);
        Acquire(const Acquire& other);
        ~Acquire();
        Acquire& operator=(const Acquire&) = delete;

    private:
        Mutex* mutex;
    };

private:
    ThreadMutexHandle handle;
};

} // namespace Util
