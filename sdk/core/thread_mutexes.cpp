// Recursion kept by a count and an owner beside a plain POSIX mutex; the POSIX mutex
// is held from the first level's acquisition to the last level's release.
#include "core/thread_mutexes.h"

#include <atomic>
#include <cerrno>
#include <new>
#include <pthread.h>

#include "core/internal/thread_bad_status.h"

// count and owner are written only by the owner while it holds the mutex, but read
// by any thread before it locks: a thread can find its own id there only when it
// wrote it itself, so relaxed order suffices.
struct ThreadMutexBlock {
    pthread_mutex_t mutex;
    std::atomic<CuLong> count;
    std::atomic<pthread_t> owner;
};

namespace {

bool ownedByCaller(const ThreadMutexBlock* block)
{
    return block->count.load(std::memory_order_relaxed) > 0
        && pthread_equal(block->owner.load(std::memory_order_relaxed), pthread_self());
}

int acquire(ThreadMutexBlock* block)
{
    if (ownedByCaller(block)) {
        block->count.store(block->count.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        return 0;
    }
    int status = pthread_mutex_lock(&block->mutex);
    if (status != 0)
        return status;
    block->count.store(1, std::memory_order_relaxed);
    block->owner.store(pthread_self(), std::memory_order_relaxed);
    return 0;
}

int release(ThreadMutexBlock* block)
{
    if (!ownedByCaller(block))
        return EPERM;
    CuLong count = block->count.load(std::memory_order_relaxed) - 1;
    block->count.store(count, std::memory_order_relaxed);
    if (count != 0)
        return 0;
    block->owner.store(pthread_t(), std::memory_order_relaxed);
    return pthread_mutex_unlock(&block->mutex);
}

int create(ThreadMutexBlock** handle)
{
    if (handle == nullptr)
        return EINVAL;
    *handle = nullptr;
    ThreadMutexBlock* block = new (std::nothrow) ThreadMutexBlock;
    if (block == nullptr)
        return ENOMEM;
    int status = pthread_mutex_init(&block->mutex, nullptr);
    if (status != 0) {
        delete block;
        return status;
    }
    block->count.store(0, std::memory_order_relaxed);
    block->owner.store(pthread_t(), std::memory_order_relaxed);
    *handle = block;
    return 0;
}

void destroy(ThreadMutexBlock** handle)
{
    if (handle == nullptr || *handle == nullptr)
        return;
    pthread_mutex_destroy(&(*handle)->mutex);
    delete *handle;
    *handle = nullptr;
}

bool valid(ThreadMutexBlock* const* handle) { return handle != nullptr && *handle != nullptr; }

} // namespace

int ThreadCreateMutex(ThreadMutexHandle* mutex, CuLong initialOwner)
{
    int status = create(mutex);
    if (status != 0 || initialOwner == 0)
        return status;
    return acquire(*mutex);
}

int ThreadWaitMutexForever(ThreadMutexHandle* mutex) { return valid(mutex) ? acquire(*mutex) : EINVAL; }

int ThreadWaitMutex(ThreadMutexHandle* mutex) { return ThreadWaitMutexForever(mutex); }

int ThreadReleaseMutex(ThreadMutexHandle* mutex) { return valid(mutex) ? release(*mutex) : EINVAL; }

void ThreadCloseMutex(ThreadMutexHandle* mutex) { destroy(mutex); }

int ThreadCreateCriticalSection(ThreadCriticalSectionHandle* section) { return create(section); }

void ThreadEnterCriticalSection(ThreadCriticalSectionHandle* section)
{
    if (!valid(section))
        return;
    int status = acquire(*section);
    if (status != 0)
        ThreadReportBadStatus("Mutex_lock bad status in EnterCritcalSection\n", status);
}

void ThreadLeaveCriticalSection(ThreadCriticalSectionHandle* section)
{
    if (!valid(section))
        return;
    int status = release(*section);
    if (status != 0 && status != EPERM)
        ThreadReportBadStatus("Mutex_unlock bad status in LeaveCriticalSection\n", status);
}

void ThreadCloseCriticalSection(ThreadCriticalSectionHandle* section) { destroy(section); }
