// Events over a POSIX mutex and condition variable; every wait is a cancellation
// point that leaves the event unlocked and usable.
#include "core/thread_events.h"

#include <cerrno>
#include <new>
#include <pthread.h>
#include <sys/time.h>

#include "core/internal/thread_bad_status.h"

// The state behind a ThreadEventHandle; signaled is read and written only while mutex is held, and
// autoReset makes a successful wait clear it.
struct ThreadEventBlock {
    pthread_mutex_t mutex;
    pthread_cond_t condition;
    CuLong signaled;
    CuLong autoReset;
};

namespace {

constexpr long kNanosPerSecond = 1000000000L;

// Runs as the cancellation clean-up of a wait as well as at its normal end.
void unlockAfterWait(void* block)
{
    // A failure is reported but not returned, because as a cancellation clean-up this has no
    // caller to return to.
    int status = pthread_mutex_unlock(&static_cast<ThreadEventBlock*>(block)->mutex);
    if (status != 0)
        ThreadReportBadStatus("UnlockCondition mutex_unlock bad status\n", status);
}

// Called with the event locked; true when the event was set, clearing it on the way out.
bool takeSignal(ThreadEventBlock* block)
{
    if (!block->signaled)
        return false;
    // On an auto-reset event the first waiter to see the signal consumes it, so after a broadcast
    // only one waiter gets through and the rest keep waiting.
    if (block->autoReset)
        block->signaled = 0;
    return true;
}

// A timed wait takes an absolute time whose nanoseconds must stay below one second:
// the milliseconds' part, added to the clock's microseconds, often passes it.
timespec deadlineAfter(const timeval& now, CuLong milliseconds)
{
    timespec deadline;
    deadline.tv_sec = now.tv_sec + milliseconds / 1000;
    // Example: tv_usec 900000 with 250 ms gives 900000000 + 250000000 = 1150000000 ns, so tv_sec
    // rises by 1 and tv_nsec becomes 150000000.
    deadline.tv_nsec = now.tv_usec * 1000L + (milliseconds % 1000) * 1000000L;
    if (deadline.tv_nsec >= kNanosPerSecond) {
        deadline.tv_sec += 1;
        deadline.tv_nsec -= kNanosPerSecond;
    } else if (deadline.tv_nsec < 0) {
        deadline.tv_sec -= 1;
        deadline.tv_nsec += kNanosPerSecond;
    }
    return deadline;
}

} // namespace

int ThreadCreateEvent(ThreadEventHandle* event, CuLong manualReset, CuLong initialState)
{
    if (event == nullptr)
        return EINVAL;
    *event = nullptr;
    ThreadEventBlock* block = new (std::nothrow) ThreadEventBlock;
    if (block == nullptr)
        return ENOMEM;
    // If the condition variable cannot be made, the mutex already made is destroyed, so a failed
    // call leaves nothing to release.
    int status = pthread_mutex_init(&block->mutex, nullptr);
    if (status == 0) {
        status = pthread_cond_init(&block->condition, nullptr);
        if (status != 0)
            pthread_mutex_destroy(&block->mutex);
    }
    if (status != 0) {
        delete block;
        return status;
    }
    // Any nonzero flag counts as true: manualReset 0 makes an auto-reset event, and a nonzero
    // initialState starts it set.
    block->signaled = initialState != 0;
    block->autoReset = manualReset == 0;
    *event = block;
    return 0;
}

void ThreadCloseEvent(ThreadEventHandle* event)
{
    if (event == nullptr || *event == nullptr)
        return;
    // No thread may be waiting on the event or holding its mutex here; afterwards the handle is
    // NULL, so a second close returns at once.
    pthread_cond_destroy(&(*event)->condition);
    pthread_mutex_destroy(&(*event)->mutex);
    delete *event;
    *event = nullptr;
}

int ThreadSetEvent(ThreadEventHandle* event)
{
    if (event == nullptr || *event == nullptr)
        return EINVAL;
    ThreadEventBlock* block = *event;
    int status = pthread_mutex_lock(&block->mutex);
    if (status != 0) {
        ThreadReportBadStatus("SetEvent mutex_lock bad status\n", status);
        return status;
    }
    block->signaled = 1;
    // Broadcast wakes every waiter, so a manual-reset event lets all of them through; the flag
    // stays set until ThreadResetEvent or an auto-reset wait clears it.
    pthread_cond_broadcast(&block->condition);
    status = pthread_mutex_unlock(&block->mutex);
    if (status != 0)
        ThreadReportBadStatus("SetEvent mutex_unlock bad status\n", status);
    return status;
}

int ThreadResetEvent(ThreadEventHandle* event)
{
    if (event == nullptr || *event == nullptr)
        return EINVAL;
    ThreadEventBlock* block = *event;
    int status = pthread_mutex_lock(&block->mutex);
    if (status != 0) {
        ThreadReportBadStatus("ResetEvent mutex_lock bad status\n", status);
        return status;
    }
    block->signaled = 0;
    status = pthread_mutex_unlock(&block->mutex);
    if (status != 0)
        ThreadReportBadStatus("ResetEvent mutex_unlock bad status\n", status);
    return status;
}

int ThreadWaitEventForever(ThreadEventHandle* event)
{
    if (event == nullptr || *event == nullptr)
        return EINVAL;
    ThreadEventBlock* block = *event;
    int status = pthread_mutex_lock(&block->mutex);
    if (status != 0) {
        ThreadReportBadStatus("WaitForever Mutex_lock bad status\n", status);
        return status;
    }
    int result = 0;
    // pthread_cond_wait relocks the mutex before a cancellation acts, so this handler unlocks it
    // then; pop(1) runs the same handler on the normal path, and push and pop must pair within one
    // block.
    pthread_cleanup_push(unlockAfterWait, block);
    while (!takeSignal(block)) {
        status = pthread_cond_wait(&block->condition, &block->mutex);
        // A failed wait is reported and kept, but the loop keeps going until the signal is taken,
        // so the call returns only after the event was set, with the last failure as its result.
        if (status != 0) {
            ThreadReportBadStatus("Condition_wait in WaitForSingleObject bad status\n", status);
            result = status;
        }
    }
    pthread_cleanup_pop(1);
    return result;
}

int ThreadWaitEvent(ThreadEventHandle* event, CuLong milliseconds)
{
    if (event == nullptr || *event == nullptr)
        return EINVAL;
    ThreadEventBlock* block = *event;
    int status = pthread_mutex_lock(&block->mutex);
    if (status != 0) {
        ThreadReportBadStatus("WaitTimed Mutex_lock bad status\n", status);
        return status;
    }
    pthread_cleanup_push(unlockAfterWait, block);
    // An event that is already set skips the clock read and the wait.
    if (!block->signaled) {
        timeval now;
        if (gettimeofday(&now, nullptr) != 0) {
            status = errno;
        } else {
            timespec deadline = deadlineAfter(now, milliseconds);
            // The loop waits again after a spurious wake-up; it ends when signaled becomes true or
            // the wait returns nonzero, such as ETIMEDOUT at the deadline.
            while (!block->signaled && status == 0)
                status = pthread_cond_timedwait(&block->condition, &block->mutex, &deadline);
        }
    }
    // A signal found at the end wins over any wait failure, so a set that races the timeout still
    // returns 0; otherwise the last status, for a timeout ETIMEDOUT, is reported and returned.
    if (takeSignal(block))
        status = 0;
    else
        ThreadReportBadStatus("Condition_timedwait in WaitForSingleObject bad status\n", status);
    pthread_cleanup_pop(1);
    return status;
}

ThreadEventHandle* ThreadWaitAnyEventForever(CuLong count, ThreadEventHandle* events)
{
    if (count <= 0 || events == nullptr)
        return nullptr;
    // Entries from the last down to index 1 are each polled once without waiting; NULL entries and
    // entries whose lock fails are passed over, and a set entry is taken, cleared if auto-reset,
    // with its address returned.
    for (CuLong i = count - 1; i >= 1; --i) {
        ThreadEventBlock* block = events[i];
        if (block == nullptr)
            continue;
        int status = pthread_mutex_lock(&block->mutex);
        if (status != 0) {
            ThreadReportBadStatus("ThreadWaitAnyEventForever Mutex_lock bad status\n", status);
            continue;
        }
        bool found = takeSignal(block);
        status = pthread_mutex_unlock(&block->mutex);
        if (status != 0)
            ThreadReportBadStatus("ThreadWaitAnyEventForever Mutex_unlock bad status\n", status);
        if (found)
            return &events[i];
    }
    // When none of those was set, the call blocks on events[0] alone and returns NULL once that
    // wait ends.
    ThreadWaitEventForever(&events[0]);
    return nullptr;
}
