// The throwing mutex and its guard with real threads: guards nest in one thread, and
// another thread gets the mutex only when the last guard is gone.
#include "core/mutex.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <future>
#include <memory>

namespace {

using std::chrono::milliseconds;

std::future<void> contend(Util::Mutex& mutex)
{
    return std::async(std::launch::async, [&mutex] { Util::Mutex::Acquire held(mutex); });
}

bool stillWaiting(std::future<void>& contender)
{
    return contender.wait_for(milliseconds(150)) == std::future_status::timeout;
}

} // namespace

TEST(Mutex, CopiedGuardsReleaseOnlyWhenBothAreGone)
{
    Util::Mutex mutex;
    auto first = std::make_unique<Util::Mutex::Acquire>(mutex);
    auto second = std::make_unique<Util::Mutex::Acquire>(*first);
    std::future<void> contender = contend(mutex);
    EXPECT_TRUE(stillWaiting(contender));
    first.reset();
    EXPECT_TRUE(stillWaiting(contender)) << "one guard is left";
    second.reset();
    EXPECT_EQ(contender.wait_for(milliseconds(5000)), std::future_status::ready);
}

TEST(Mutex, AcquireAndReleaseByHand)
{
    Util::Mutex mutex;
    mutex.acquire();
    mutex.acquire();
    std::future<void> contender = contend(mutex);
    EXPECT_EQ(std::async(std::launch::async, [&mutex] { return mutex.release(); }).get(), EPERM);
    EXPECT_EQ(mutex.release(), 0);
    EXPECT_TRUE(stillWaiting(contender));
    {
        Util::Mutex::Acquire nested(mutex);
    } // one more level, given back
    EXPECT_EQ(mutex.release(), 0);
    EXPECT_EQ(contender.wait_for(milliseconds(5000)), std::future_status::ready);
    EXPECT_EQ(mutex.release(), EPERM);
}
