// Events with real threads and real time-outs: manual and automatic reset, timed waits
// and their report, waiting on several events, and a waiter cancelled inside its wait.
#include "core/thread_events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <future>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

#include "core/thread_control.h"
#include "support/thread_state.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class Event {
public:
    Event(CuLong manualReset, CuLong initialState)
    {
        EXPECT_EQ(ThreadCreateEvent(&handle, manualReset, initialState), 0);
        EXPECT_NE(handle, nullptr);
    }
    ~Event() { ThreadCloseEvent(&handle); }
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Whether the event is set now; waiting takes an automatic-reset event's signal.
    bool takeIfSet()
    {
        testing::internal::CaptureStderr();
        int status = ThreadWaitEvent(&handle, 0);
        testing::internal::GetCapturedStderr();
        return status == 0;
    }

    ThreadEventHandle handle = nullptr;
};

// A wait ends late by as long as the machine takes to run its thread again: ten seconds
// is far beyond that on a busy machine, and far short of a time taken in a wrong unit.
const long long kLateRoom = 10000;

long long millisSince(Clock::time_point start)
{
    return std::chrono::duration_cast<milliseconds>(Clock::now() - start).count();
}

std::string timedWaitReport(int status)
{
    return std::string("Condition_timedwait in WaitForSingleObject bad status\n: ") + std::strerror(status)
        + "\n";
}

// Whether work ends within the limit; work that hangs has failed its test, and its
// thread is left where it hangs instead of hanging the test.
bool finishesWithin(milliseconds limit, std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}

} // namespace

TEST(ThreadEvents, ManualResetLetsEveryWaiterPassUntilReset)
{
    Event event(1, 1);
    std::vector<std::thread> waiters;
    std::vector<int> results(4, -1);
    for (int i = 0; i < 4; ++i)
        waiters.emplace_back([&, i] { results[i] = ThreadWaitEventForever(&event.handle); });
    for (std::thread& waiter : waiters)
        waiter.join();
    EXPECT_EQ(results, std::vector<int>(4, 0));
    EXPECT_TRUE(event.takeIfSet());
    EXPECT_EQ(ThreadResetEvent(&event.handle), 0);
    EXPECT_FALSE(event.takeIfSet());
}

TEST(ThreadEvents, AutomaticResetLetsOneWaiterPass)
{
    Event event(0, 1);
    EXPECT_EQ(ThreadWaitEventForever(&event.handle), 0);
    EXPECT_FALSE(event.takeIfSet());
    EXPECT_EQ(ThreadSetEvent(&event.handle), 0);
    EXPECT_TRUE(event.takeIfSet());
    EXPECT_FALSE(event.takeIfSet());
}

TEST(ThreadEvents, SetFromAnotherThreadEndsTheWaits)
{
    for (CuLong manualReset : { 0, 1 }) {
        SCOPED_TRACE(manualReset ? "manual reset" : "automatic reset");
        Event forever(manualReset, 0);
        Event timed(manualReset, 0);
        std::thread setter([&] {
            std::this_thread::sleep_for(milliseconds(100));
            ThreadSetEvent(&forever.handle);
            ThreadSetEvent(&timed.handle);
        });
        Clock::time_point start = Clock::now();
        EXPECT_EQ(ThreadWaitEventForever(&forever.handle), 0);
        EXPECT_EQ(ThreadWaitEvent(&timed.handle, 20000), 0);
        EXPECT_LT(millisSince(start), 10000);
        setter.join();
        EXPECT_EQ(forever.takeIfSet(), manualReset != 0);
        EXPECT_EQ(timed.takeIfSet(), manualReset != 0);
    }
}

// 999 ms puts the deadline's nanoseconds past a second unless they are carried; a
// negative time is a deadline already passed.
TEST(ThreadEvents, TimedWaitOnAClearEventTimesOutAndReports)
{
    struct Row {
        CuLong wait;
        long long atLeast;
    };
    const Row rows[] = { { 1500, 1450 }, { 999, 950 }, { 0, 0 }, { -250, 0 } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.wait);
        Event event(1, 0);
        testing::internal::CaptureStderr();
        Clock::time_point start = Clock::now();
        int status = ThreadWaitEvent(&event.handle, row.wait);
        long long took = millisSince(start);
        std::string report = testing::internal::GetCapturedStderr();
        EXPECT_EQ(status, ETIMEDOUT);
        EXPECT_EQ(report, timedWaitReport(ETIMEDOUT));
        EXPECT_GE(took, row.atLeast);
        EXPECT_LT(took, row.atLeast + kLateRoom);
    }
}

TEST(ThreadEvents, TimedWaitOnASetEventReturnsAtOnce)
{
    for (CuLong manualReset : { 0, 1 }) {
        SCOPED_TRACE(manualReset);
        Event event(manualReset, 1);
        Clock::time_point start = Clock::now();
        EXPECT_EQ(ThreadWaitEvent(&event.handle, 2 * kLateRoom), 0);
        EXPECT_LT(millisSince(start), kLateRoom) << "waited for the time-out";
        EXPECT_EQ(event.takeIfSet(), manualReset != 0);
    }
}

// The events are polled from the last down to the second; the first is only waited on.
TEST(ThreadEvents, WaitAnyReturnsTheLastSetEventOrWaitsForTheFirst)
{
    struct Row {
        std::vector<bool> set;
        int found; // -1: NULL
    };
    const Row rows[] = {
        { { false, false, true }, 2 },
        { { false, true, true }, 2 },
        { { false, true, false }, 1 },
        { { true, false, false }, -1 },
        { { true, true, false }, 1 },
        { { true }, -1 },
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::PrintToString(row.set));
        std::vector<ThreadEventHandle> handles(row.set.size(), nullptr);
        for (std::size_t i = 0; i < handles.size(); ++i)
            ASSERT_EQ(ThreadCreateEvent(&handles[i], 0, row.set[i] ? 1 : 0), 0);
        ThreadEventHandle* found
            = ThreadWaitAnyEventForever(static_cast<CuLong>(handles.size()), handles.data());
        EXPECT_EQ(found, row.found < 0 ? nullptr : &handles[row.found]);
        // Only the one that ended the wait has given up its signal.
        std::size_t taken = row.found < 0 ? 0 : static_cast<std::size_t>(row.found);
        for (std::size_t i = 0; i < handles.size(); ++i) {
            testing::internal::CaptureStderr();
            bool stillSet = ThreadWaitEvent(&handles[i], 0) == 0;
            testing::internal::GetCapturedStderr();
            EXPECT_EQ(stillSet, row.set[i] && i != taken) << "event " << i;
            ThreadCloseEvent(&handles[i]);
        }
    }
    EXPECT_EQ(ThreadWaitAnyEventForever(0, nullptr), nullptr);
}

TEST(ThreadEvents, WaitAnyWaitsForTheFirstWhenNoneIsSet)
{
    ThreadEventHandle handles[2] = { nullptr, nullptr };
    ASSERT_EQ(ThreadCreateEvent(&handles[0], 0, 0), 0);
    ASSERT_EQ(ThreadCreateEvent(&handles[1], 0, 0), 0);
    // Taken before the setter starts, so that its pause lies wholly after it.
    Clock::time_point start = Clock::now();
    std::thread setter([&] {
        std::this_thread::sleep_for(milliseconds(100));
        ThreadSetEvent(&handles[0]);
    });
    EXPECT_EQ(ThreadWaitAnyEventForever(2, handles), nullptr);
    EXPECT_GE(millisSince(start), 100);
    setter.join();
    ThreadCloseEvent(&handles[0]);
    ThreadCloseEvent(&handles[1]);
}

namespace {

// A waiter's event, and its thread id once it runs.
struct Waiter {
    ThreadEventHandle* event;
    std::atomic<pid_t> tid { 0 };
};

void* waitForever(void* waiter)
{
    Waiter& self = *static_cast<Waiter*>(waiter);
    self.tid = fixture::currentThreadId();
    ThreadWaitEventForever(self.event);
    return nullptr;
}

void* waitLong(void* waiter)
{
    Waiter& self = *static_cast<Waiter*>(waiter);
    self.tid = fixture::currentThreadId();
    ThreadWaitEvent(self.event, 60000);
    return nullptr;
}

} // namespace

// A thread cancelled inside a wait must not leave the event's mutex locked. It is seen
// asleep in the wait before it is cancelled, however busy the machine is.
TEST(ThreadEvents, CancelledWaiterLeavesTheEventUsable)
{
    for (void* (*wait)(void*) : { waitForever, waitLong }) {
        Event event(1, 0);
        Waiter waiter { &event.handle };
        pthread_t thread;
        ASSERT_EQ(ThreadStart(&thread, wait, &waiter), 0);
        while (waiter.tid == 0)
            std::this_thread::yield();
        EXPECT_TRUE(fixture::sleepsWithin(waiter.tid, milliseconds(5000)));
        ASSERT_EQ(pthread_cancel(thread), 0);
        void* result = nullptr;
        ASSERT_EQ(pthread_join(thread, &result), 0);
        EXPECT_EQ(result, PTHREAD_CANCELED);
        ThreadEventHandle* handle = &event.handle;
        EXPECT_TRUE(finishesWithin(milliseconds(5000), [handle] {
            EXPECT_EQ(ThreadSetEvent(handle), 0);
            EXPECT_EQ(ThreadWaitEvent(handle, 0), 0);
        }));
    }
}

TEST(ThreadEvents, CloseClearsTheHandleAndNullHandlesAreRefused)
{
    ThreadEventHandle event = nullptr;
    ASSERT_EQ(ThreadCreateEvent(&event, 1, 0), 0);
    ASSERT_NE(event, nullptr);
    ThreadCloseEvent(&event);
    EXPECT_EQ(event, nullptr);
    ThreadCloseEvent(&event);
    EXPECT_EQ(ThreadSetEvent(&event), EINVAL);
    EXPECT_EQ(ThreadResetEvent(&event), EINVAL);
    EXPECT_EQ(ThreadWaitEventForever(&event), EINVAL);
    EXPECT_EQ(ThreadWaitEvent(&event, 10), EINVAL);
    EXPECT_EQ(ThreadCreateEvent(nullptr, 1, 0), EINVAL);
}
