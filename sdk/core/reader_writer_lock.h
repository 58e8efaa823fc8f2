// A lock for many readers or one writer, in which a waiting writer keeps out the
// readers that come after it.
#pragma once

#include <atomic>
#include <thread>

#include "core/thread_events.h"
#include "core/thread_mutexes.h"

namespace Util {

// Every failure throws BaseException. A writer releases on the thread that acquired;
// a reader may release on any thread. The thread that holds the write lock may acquire
// again, reading or writing: each such acquisition pairs with one Release, and the last
// Release lets the others in.
class ReaderWriterLock {
public:
    ReaderWriterLock();
    ~ReaderWriterLock();
    ReaderWriterLock(const ReaderWriterLock&) = delete;
    ReaderWriterLock& operator=(const ReaderWriterLock&) = delete;

    void AcquireRead();
    void AcquireWrite();
    void Release();

private:
    // True, counting one more nested acquisition, when the calling thread holds the
    // write lock.
    bool nestInWrite();

    // Taken briefly by readers to register, and held by a writer for its whole write.
    ThreadMutexHandle gate;
    // Set while no reader holds the lock (manual reset).
    ThreadEventHandle noReaders;
    ThreadMutexHandle readerLock; // guards readerCount
    // 1 from a writer's acquisition until the next first reader; read without a lock.
    std::atomic<CuLong> writerHeld;
    CuLong readerCount;
    // The thread holding the write lock, and its acquisitions beyond the first. Only that
    // thread writes them; another thread reading writer never finds its own id there.
    std::atomic<std::thread::id> writer;
    CuLong writerNesting;
};

} // namespace Util
