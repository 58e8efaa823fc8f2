// Recursive mutexes and critical sections with real threads: other threads get the
// object only after its last level is released, and only the owner may release.
#include "core/thread_mutexes.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using std::chrono::milliseconds;

// A thread that takes the mutex once, gives it back and reports the acquisition's result.
std::future<int> contend(ThreadMutexHandle* mutex)
{
    // The contender takes the mutex once and gives it back; the first nonzero status, from either
    // call, is what the future returns.
    return std::async(std::launch::async, [mutex] {
        int status = ThreadWaitMutexForever(mutex);
        if (status == 0)
            status = ThreadReleaseMutex(mutex);
        return status;
    });
}

bool stillWaiting(std::future<int>& contender)
{
    // A timeout after 150 ms means the contender is still blocked; a ready future would mean the
    // mutex was handed over too early.
    return contender.wait_for(milliseconds(150)) == std::future_status::timeout;
}

} // namespace

TEST(ThreadMutexes, OtherThreadsWaitUntilTheLastLevelIsReleased)
{
    struct Row {
        CuLong initialOwner;
        int acquisitions;
    };
    // An initial owner of 1 makes the creating thread hold one level, so {1, 0} holds one level
    // and {1, 2} holds three.
    const Row rows[] = { { 0, 3 }, { 1, 0 }, { 1, 2 }, { 0, 1 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "initial owner " << row.initialOwner << ", " << row.acquisitions);
        ThreadMutexHandle mutex = nullptr;
        ASSERT_EQ(ThreadCreateMutex(&mutex, row.initialOwner), 0);
        for (int i = 0; i < row.acquisitions; ++i)
            ASSERT_EQ(i % 2 ? ThreadWaitMutex(&mutex) : ThreadWaitMutexForever(&mutex), 0);
        int levels = (row.initialOwner ? 1 : 0) + row.acquisitions;
        std::future<int> contender = contend(&mutex);
        // Every level but the last is released while the contender is still checked as blocked.
        for (int level = levels; level > 1; --level) {
            EXPECT_TRUE(stillWaiting(contender)) << level << " levels held";
            EXPECT_EQ(ThreadReleaseMutex(&mutex), 0);
        }
        EXPECT_TRUE(stillWaiting(contender)) << "one level held";
        EXPECT_EQ(ThreadReleaseMutex(&mutex), 0);
        // Only after the last release may the contender get the mutex; 5000 ms bounds that
        // handover.
        ASSERT_EQ(contender.wait_for(milliseconds(5000)), std::future_status::ready);
        EXPECT_EQ(contender.get(), 0);
        ThreadCloseMutex(&mutex);
        EXPECT_EQ(mutex, nullptr);
    }
}

TEST(ThreadMutexes, OnlyTheOwnerReleases)
{
    ThreadMutexHandle mutex = nullptr;
    ASSERT_EQ(ThreadCreateMutex(&mutex, 0), 0);
    // Releasing a mutex that nobody holds, or one held by another thread, returns EPERM and
    // changes nothing.
    EXPECT_EQ(ThreadReleaseMutex(&mutex), EPERM);
    ASSERT_EQ(ThreadWaitMutexForever(&mutex), 0);
    EXPECT_EQ(std::async(std::launch::async, [&] { return ThreadReleaseMutex(&mutex); }).get(), EPERM);
    std::future<int> contender = contend(&mutex);
    EXPECT_TRUE(stillWaiting(contender));
    EXPECT_EQ(ThreadReleaseMutex(&mutex), 0);
    EXPECT_EQ(contender.get(), 0);
    // After the contender has taken and released it, the mutex is unowned again, so this release
    // is refused as well.
    EXPECT_EQ(ThreadReleaseMutex(&mutex), EPERM);
    ThreadCloseMutex(&mutex);
}

// Each thread enters twice, so the inner level must not release the section.
TEST(ThreadMutexes, CriticalSectionKeepsCountersExact)
{
    ThreadCriticalSectionHandle section = nullptr;
    ASSERT_EQ(ThreadCreateCriticalSection(&section), 0);
    long counter = 0;
    const int kThreads = 8;
    const int kRounds = 20000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                ThreadEnterCriticalSection(&section);
                ThreadEnterCriticalSection(&section);
                // The read happens inside the inner level and the write after it is left; if that
                // leave freed the section, another thread could run between them and an increment
                // would be lost.
                long seen = counter;
                ThreadLeaveCriticalSection(&section);
                counter = seen + 1;
                ThreadLeaveCriticalSection(&section);
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads × 20000 rounds give 160000.
    EXPECT_EQ(counter, long(kThreads) * kRounds);
    ThreadCloseCriticalSection(&section);
    EXPECT_EQ(section, nullptr);
}

TEST(ThreadMutexes, LeavingASectionOwnedByAnotherThreadChangesNothing)
{
    ThreadCriticalSectionHandle section = nullptr;
    ASSERT_EQ(ThreadCreateCriticalSection(&section), 0);
    ThreadEnterCriticalSection(&section);
    // The other thread's leave must be ignored, so the contender below still blocks.
    std::async(std::launch::async, [&] { ThreadLeaveCriticalSection(&section); }).get();
    // contend accepts the section's handle as a mutex handle, so the mutex calls are applied to
    // it.
    std::future<int> contender = contend(&section);
    EXPECT_TRUE(stillWaiting(contender));
    ThreadLeaveCriticalSection(&section);
    EXPECT_EQ(contender.get(), 0);
    ThreadCloseCriticalSection(&section);
}

// Null handles are refused with EINVAL; enter, leave and both closes take a null handle without
// effect and leave it null.
TEST(ThreadMutexes, NullHandlesAreRefused)
{
    ThreadMutexHandle mutex = nullptr;
    EXPECT_EQ(ThreadWaitMutexForever(&mutex), EINVAL);
    EXPECT_EQ(ThreadWaitMutex(&mutex), EINVAL);
    EXPECT_EQ(ThreadReleaseMutex(&mutex), EINVAL);
    EXPECT_EQ(ThreadCreateMutex(nullptr, 1), EINVAL);
    EXPECT_EQ(ThreadCreateCriticalSection(nullptr), EINVAL);
    ThreadEnterCriticalSection(&mutex);
    ThreadLeaveCriticalSection(&mutex);
    ThreadCloseMutex(&mutex);
    ThreadCloseCriticalSection(&mutex);
    EXPECT_EQ(mutex, nullptr);
}
