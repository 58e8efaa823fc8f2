// The reader-writer lock: readers count themselves under a small lock and pass the gate
// only to register; a writer takes the gate and waits there until the readers drain.
// The gate is always taken before the reader lock.
#include "core/reader_writer_lock.h"

#include "core/exceptions.h"

namespace Util {

ReaderWriterLock::ReaderWriterLock()
    : gate(nullptr)
    , noReaders(nullptr)
    , readerLock(nullptr)
    , writerHeld(0)
    , readerCount(0)
    , writerNesting(0)
{
    if (ThreadCreateMutex(&gate, 0) != 0)
        throw BaseException(L"ReaderWriterLock could not create mutex");
    if (ThreadCreateEvent(&noReaders, 1, 1) != 0) {
        ThreadCloseMutex(&gate);
        throw BaseException(L"ReaderWriterLock could not create event");
    }
    if (ThreadCreateMutex(&readerLock, 0) != 0) {
        ThreadCloseMutex(&gate);
        ThreadCloseEvent(&noReaders);
        throw BaseException(L"ReaderWriterLock could not create mutex");
    }
}

ReaderWriterLock::~ReaderWriterLock()
{
    ThreadCloseMutex(&gate);
    ThreadCloseEvent(&noReaders);
    ThreadCloseMutex(&readerLock);
}

bool ReaderWriterLock::nestInWrite()
{
    if (writer.load(std::memory_order_relaxed) != std::this_thread::get_id())
        return false;
    ++writerNesting;
    return true;
}

void ReaderWriterLock::AcquireRead()
{
    // The writer already keeps every other thread out: counted as a reader, it would
    // take the release meant for its write.
    if (nestInWrite())
        return;
    if (ThreadWaitMutexForever(&gate) != 0)
        throw BaseException(L"ReaderWriterLock could not acquire gate lock");
    if (ThreadWaitMutexForever(&readerLock) != 0) {
        ThreadReleaseMutex(&gate);
        throw BaseException(L"ReaderWriterLock could not acquire reader lock");
    }
    if (++readerCount == 1) {
        if (ThreadResetEvent(&noReaders) != 0) {
            // Not counted: a reader that holds nothing must not keep writers waiting.
            --readerCount;
            ThreadReleaseMutex(&readerLock);
            ThreadReleaseMutex(&gate);
            throw BaseException(L"ReaderWriterLock could not reset writer event");
        }
        writerHeld.store(0, std::memory_order_relaxed);
    }
    ThreadReleaseMutex(&readerLock);
    ThreadReleaseMutex(&gate);
}

void ReaderWriterLock::AcquireWrite()
{
    // Waiting for the readers to drain would wait for nothing, the gate being ours.
    if (nestInWrite())
        return;
    if (ThreadWaitMutexForever(&gate) != 0)
        throw BaseException(L"ReaderWriterLock could not acquire gate lock");
    if (ThreadWaitEventForever(&noReaders) != 0) {
        ThreadReleaseMutex(&gate);
        throw BaseException(L"ReaderWriterLock could not acquire writer lock");
    }
    writerHeld.store(1, std::memory_order_relaxed);
    writer.store(std::this_thread::get_id(), std::memory_order_relaxed);
}

// writerHeld stays 1 after a writer's release: the next reader that finds no other
// reader clears it. While any reader holds the lock it is 0, and while a writer does, 1.
void ReaderWriterLock::Release()
{
    if (writerHeld.load(std::memory_order_relaxed) == 1) {
        if (writerNesting > 0) {
            --writerNesting;
            return;
        }
        writer.store(std::thread::id(), std::memory_order_relaxed);
        ThreadReleaseMutex(&gate);
        return;
    }
    if (ThreadWaitMutexForever(&readerLock) != 0)
        throw BaseException(L"ReaderWriterLock could not acquire reader lock");
    if (--readerCount == 0)
        ThreadSetEvent(&noReaders);
    ThreadReleaseMutex(&readerLock);
}

} // namespace Util
