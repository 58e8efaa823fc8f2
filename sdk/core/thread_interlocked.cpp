// Interlocked values: changes under the value's mutex, plain stores and loads without it.
#include "core/thread_interlocked.h"

#include <atomic>
#include <new>
#include <pthread.h>

#include "core/internal/thread_bad_status.h"

// Set and Get take no lock, so the value is atomic; the changes made under the lock
// use atomic read-modify-writes too, so that a concurrent Set is never half-lost.
struct ThreadInterlockedBlock {
    pthread_mutex_t mutex;
    bool mutexMade;
    std::atomic<CuLong> value;
};

namespace {

// Holds the value's mutex for one change; a value whose mutex could not be made
// still changes atomically, just without it.
class Change {
public:
    explicit Change(ThreadInterlockedBlock* block)
        : mBlock(block)
    {
        if (mBlock->mutexMade)
            pthread_mutex_lock(&mBlock->mutex);
    }
    ~Change()
    {
        if (mBlock->mutexMade)
            pthread_mutex_unlock(&mBlock->mutex);
    }
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

private:
    ThreadInterlockedBlock* mBlock;
};

bool valid(ThreadInterlockedHandle* value) { return value != nullptr && *value != nullptr; }

CuLong addReturningOld(ThreadInterlockedHandle* value, CuLong delta)
{
    if (!valid(value))
        return 0;
    Change change(*value);
    return (*value)->value.fetch_add(delta, std::memory_order_relaxed);
}

} // namespace

void ThreadInterlockedInit(ThreadInterlockedHandle* value, CuLong initial)
{
    if (value == nullptr)
        return;
    ThreadInterlockedBlock* block = new (std::nothrow) ThreadInterlockedBlock;
    *value = block;
    if (block == nullptr)
        return;
    int status = pthread_mutex_init(&block->mutex, nullptr);
    block->mutexMade = status == 0;
    if (status != 0)
        ThreadReportBadStatus("ThreadInterlockedInit bad status\n", status);
    block->value.store(initial, std::memory_order_relaxed);
}

void ThreadInterlockedSet(ThreadInterlockedHandle* value, CuLong newValue)
{
    if (valid(value))
        (*value)->value.store(newValue, std::memory_order_relaxed);
}

CuLong ThreadInterlockedGet(ThreadInterlockedHandle* value)
{
    return valid(value) ? (*value)->value.load(std::memory_order_relaxed) : 0;
}

CuLong ThreadInterlockedExchange(ThreadInterlockedHandle* value, CuLong newValue)
{
    if (!valid(value))
        return 0;
    Change change(*value);
    return (*value)->value.exchange(newValue, std::memory_order_relaxed);
}

CuLong ThreadInterlockedAdd(ThreadInterlockedHandle* value, CuLong delta)
{
    return addReturningOld(value, delta);
}

// Through unsigned: the new value of INT32_MAX + 1 wraps instead of overflowing.
CuLong ThreadInterlockedIncrement(ThreadInterlockedHandle* value)
{
    if (!valid(value))
        return 0;
    return static_cast<CuLong>(static_cast<CuULong>(addReturningOld(value, 1)) + 1u);
}

CuLong ThreadInterlockedDecrement(ThreadInterlockedHandle* value)
{
    if (!valid(value))
        return 0;
    return static_cast<CuLong>(static_cast<CuULong>(addReturningOld(value, -1)) - 1u);
}

void ThreadInterlockedClose(ThreadInterlockedHandle* value)
{
    if (!valid(value))
        return;
    if ((*value)->mutexMade)
        pthread_mutex_destroy(&(*value)->mutex);
    (*value)->value.store(0, std::memory_order_relaxed);
    delete *value;
    *value = nullptr;
}
