// A lock for many readers or one writer, in which a waiting writer keeps out the
// readers that come after it.
#pragma once

#include <atomic>

#include "core/thread_events.h"
#include "core/thread_mutexes.h"

namespace Util {

// Every failure throws BaseException. A writer releases on the thread that acquired;
// a reader may release on any thread.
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
    // Taken briefly by readers to register, and held by a writer for its whole write.
    ThreadMutexHandle gate;
    // Set while no reader holds the lock (manual reset).
    ThreadEventHandle noReaders;
    ThreadMutexHandle readerLock; // guards readerCount
    // 1 from a writer's acquisition until the next first reader; read without a lock.
    std::atomic<CuLong> writerHeld;
    CuLong readerCount;
};

} // namespace Util
