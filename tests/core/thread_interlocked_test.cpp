// Interlocked values: what each change returns and leaves, wrap-around at 32 bits, and
// no update lost between threads.
#include "core/thread_interlocked.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <thread>
#include <vector>

// All rows act on one value that starts at 10, so each row's numbers follow from the rows before
// it; add and exchange return the old value, increment and decrement the new one.
TEST(ThreadInterlocked, EachChangeReturnsAndLeavesItsValue)
{
    struct Row {
        const char* change;
        std::function<CuLong(ThreadInterlockedHandle*)> apply;
        CuLong returned;
        CuLong left;
    };
    const Row rows[] = {
        { "add 5", [](ThreadInterlockedHandle* v) { return ThreadInterlockedAdd(v, 5); }, 10, 15 },
        { "increment", [](ThreadInterlockedHandle* v) { return ThreadInterlockedIncrement(v); }, 16, 16 },
        { "exchange 0", [](ThreadInterlockedHandle* v) { return ThreadInterlockedExchange(v, 0); }, 16, 0 },
        { "decrement", [](ThreadInterlockedHandle* v) { return ThreadInterlockedDecrement(v); }, -1, -1 },
        { "set max",
            [](ThreadInterlockedHandle* v) {
                ThreadInterlockedSet(v, INT32_MAX);
                return ThreadInterlockedGet(v);
            },
            INT32_MAX, INT32_MAX },
        { "increment past max", [](ThreadInterlockedHandle* v) { return ThreadInterlockedIncrement(v); },
            INT32_MIN, INT32_MIN },
        { "decrement past min", [](ThreadInterlockedHandle* v) { return ThreadInterlockedDecrement(v); },
            INT32_MAX, INT32_MAX },
        { "add 3 past max", [](ThreadInterlockedHandle* v) { return ThreadInterlockedAdd(v, 3); }, INT32_MAX,
            INT32_MIN + 2 },
    };
    ThreadInterlockedHandle value = nullptr;
    ThreadInterlockedInit(&value, 10);
    ASSERT_NE(value, nullptr);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        EXPECT_EQ(row.apply(&value), row.returned);
        EXPECT_EQ(ThreadInterlockedGet(&value), row.left);
    }
    ThreadInterlockedClose(&value);
    // Close clears the handle; on a null handle Get and Increment then return 0, and a second
    // close is accepted.
    EXPECT_EQ(value, nullptr);
    EXPECT_EQ(ThreadInterlockedGet(&value), 0);
    EXPECT_EQ(ThreadInterlockedIncrement(&value), 0);
    ThreadInterlockedClose(&value);
}

TEST(ThreadInterlocked, ConcurrentChangesLoseNoUpdate)
{
    ThreadInterlockedHandle value = nullptr;
    ThreadInterlockedInit(&value, 0);
    const int kRounds = 20000;
    std::vector<std::thread> threads;
    // Three groups of three threads; each round of one group adds 1 + 3 − 1 = 3.
    for (int t = 0; t < 3; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                ThreadInterlockedIncrement(&value);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                ThreadInterlockedAdd(&value, 3);
        });
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i)
                ThreadInterlockedDecrement(&value);
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // The total is 3 groups × 20000 rounds × 3 = 180000; any lost update would leave it lower.
    EXPECT_EQ(ThreadInterlockedGet(&value), 3 * kRounds * 3);
    ThreadInterlockedClose(&value);
}
