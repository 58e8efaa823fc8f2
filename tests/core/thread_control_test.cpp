// Thread start, the thread id and the sleeps, measured on the steady clock.
#include "core/thread_control.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace {

using Clock = std::chrono::steady_clock;

// A sleep ends late by as long as the machine takes to run its thread again: ten seconds
// is far beyond that on a busy machine, and far short of a pause taken in a wrong unit.
const long long kLateRoom = 10000;

long long millisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

void* doubleIt(void* number)
{
    *static_cast<int*>(number) *= 2;
    return number;
}

} // namespace

TEST(ThreadControl, StartRunsTheFunctionWithItsArgument)
{
    int number = 21;
    pthread_t thread;
    ASSERT_EQ(ThreadStart(&thread, doubleIt, &number), 0);
    void* result = nullptr;
    ASSERT_EQ(pthread_join(thread, &result), 0);
    EXPECT_EQ(result, &number);
    EXPECT_EQ(number, 42);
}

TEST(ThreadControl, IdIsTheCallingThreadsOwn)
{
    CuULong mine = ThreadGetId();
    EXPECT_EQ(mine, static_cast<CuULong>(pthread_self()));
    EXPECT_EQ(ThreadGetId(), mine);
    CuULong other = std::async(std::launch::async, [] { return ThreadGetId(); }).get();
    EXPECT_NE(other, mine);
}

// 1250 ms needs both the whole seconds and the nanoseconds of the pause right.
TEST(ThreadControl, SleepMillisSleepsSecondsAndNanoseconds)
{
    struct Row {
        CuULong millis;
        long long atLeast;
    };
    const Row rows[] = { { 0, 0 }, { 100, 100 }, { 1250, 1250 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.millis);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(ThreadSleepMillis(row.millis), 0);
        long long took = millisSince(start);
        EXPECT_GE(took, row.atLeast);
        EXPECT_LT(took, row.atLeast + kLateRoom);
    }
}

TEST(ThreadControl, SleepSleepsWholeSeconds)
{
    Clock::time_point start = Clock::now();
    EXPECT_EQ(ThreadSleep(1), 0u);
    EXPECT_GE(millisSince(start), 1000);
}
