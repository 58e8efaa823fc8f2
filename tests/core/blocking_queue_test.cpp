// The blocking queue with real threads: a waiting remove sleeps until add, setBlocking
// or kill wakes it; order, getElements, and many producers and consumers at once.
#include "core/blocking_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

#include "support/thread_state.h"

namespace {

using std::chrono::milliseconds;

// Upper bound on every wait, so a wake that never comes fails the test instead of hanging it.
const milliseconds kLimit(5000);

// Three distinct characters give three distinct addresses to queue. The array's fourth byte is the
// terminating NUL, whose address no test adds.
char letters[] = "abc";
void* a = &letters[0];
void* b = &letters[1];
void* c = &letters[2];

// remove on another thread, seen asleep in its wait before the test goes on.
class WaitingRemove {
public:
    explicit WaitingRemove(BlockingQueue& queue)
    {
        // std::launch::async forces a new thread, so the remove really blocks away from the test's
        // thread. The lambda captures this to reach tid.
        result = std::async(std::launch::async, [this, &queue] {
            // The id is published before remove is entered, so the constructor knows which thread
            // to watch.
            tid.set_value(fixture::currentThreadId());
            return queue.remove();
        });
        // get() blocks until the thread has started. asleep needs the support helper's check on
        // that id within kLimit, and also a result still pending 100 ms later.
        asleep = fixture::sleepsWithin(tid.get_future().get(), kLimit)
            && result.wait_for(milliseconds(100)) == std::future_status::timeout;
    }

    std::promise<pid_t> tid; // outlives the thread: the result's destructor joins it
    std::future<void*> result;
    // Each test checks this before waking the queue, so a wake that comes too early cannot pass
    // unnoticed.
    bool asleep;
};

void* resultWithinLimit(WaitingRemove& waiting)
{
    // A timeout yields &letters[3], an address no queue element has, so the comparison fails
    // rather than blocking. get() is called at most once.
    return waiting.result.wait_for(kLimit) == std::future_status::ready ? waiting.result.get() : &letters[3];
}

} // namespace

TEST(BlockingQueue, FirstInFirstOut)
{
    BlockingQueue queue;
    queue.add(a);
    queue.add(b);
    // A null pointer is an ordinary element and comes out in its place.
    queue.add(nullptr);
    queue.add(c);
    EXPECT_EQ(queue.remove(), a);
    EXPECT_EQ(queue.remove(), b);
    EXPECT_EQ(queue.remove(), nullptr);
    EXPECT_EQ(queue.remove(), c);
    // The expectations read the return as the previous setting: true from the initial blocking
    // state, then false, then true.
    EXPECT_TRUE(queue.setBlocking(false));
    EXPECT_EQ(queue.remove(), nullptr); // empty and not blocking
    queue.add(a);
    EXPECT_EQ(queue.remove(), a);
    EXPECT_FALSE(queue.setBlocking(true));
    EXPECT_TRUE(queue.setBlocking(true));
}

TEST(BlockingQueue, AddWakesAWaitingRemove)
{
    BlockingQueue queue;
    WaitingRemove waiting(queue);
    EXPECT_TRUE(waiting.asleep);
    queue.add(b);
    EXPECT_EQ(resultWithinLimit(waiting), b);
}

TEST(BlockingQueue, SetBlockingFalseWakesAWaitingRemove)
{
    BlockingQueue queue;
    WaitingRemove waiting(queue);
    EXPECT_TRUE(waiting.asleep);
    // setBlocking is called from yet another thread. It returns true because the queue was still
    // blocking.
    EXPECT_TRUE(std::async(std::launch::async, [&queue] { return queue.setBlocking(false); }).get());
    EXPECT_EQ(resultWithinLimit(waiting), nullptr);
}

TEST(BlockingQueue, KillWakesAWaitingRemoveForGood)
{
    BlockingQueue queue;
    WaitingRemove waiting(queue);
    EXPECT_TRUE(waiting.asleep);
    // After kill, remove returns at once and later adds are dropped, as the rest of the test
    // checks.
    queue.kill();
    EXPECT_EQ(resultWithinLimit(waiting), nullptr);
    queue.add(a);
    EXPECT_EQ(queue.remove(), nullptr); // returns at once: the add was ignored
    std::vector<void*> left;
    queue.getElements(left);
    EXPECT_TRUE(left.empty());
}

TEST(BlockingQueue, GetElementsEmptiesTheQueue)
{
    BlockingQueue queue;
    queue.add(a);
    queue.add(b);
    // getElements appends after what the vector already holds: {c} becomes {c, a, b}.
    std::vector<void*> out = { c };
    queue.getElements(out);
    EXPECT_EQ(out, (std::vector<void*> { c, a, b }));
    // With blocking off, a remove on the emptied queue returns NULL instead of waiting forever.
    queue.setBlocking(false);
    EXPECT_EQ(queue.remove(), nullptr);
}

TEST(BlockingQueue, ManyProducersAndConsumers)
{
    BlockingQueue queue;
    const int kProducers = 4, kItems = 2000;
    // The vector is sized before any thread starts, so element addresses stay fixed. Each producer
    // writes only its own slice.
    std::vector<long> values(kProducers * kItems);
    std::vector<std::thread> producers;
    for (int p = 0; p < kProducers; ++p)
        producers.emplace_back([&, p] {
            for (int i = 0; i < kItems; ++i) {
                long& value = values[p * kItems + i];
                // Values run from 1 to n, so every queued pointer is non-null and only kill's NULL
                // ends a consumer loop.
                value = p * kItems + i + 1; // written before add, read after remove
                queue.add(&value);
            }
        });
    std::atomic<long> sum { 0 };
    std::atomic<int> received { 0 };
    std::vector<std::thread> consumers;
    for (int t = 0; t < 3; ++t)
        consumers.emplace_back([&] {
            while (void* item = queue.remove()) {
                sum += *static_cast<long*>(item);
                ++received;
            }
        });
    for (auto& producer : producers)
        producer.join();
    // Kill ends the consumers' loops, so the test first waits until all n items are counted or
    // kLimit passes.
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (received < kProducers * kItems && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
    queue.kill(); // the consumers' last removes return NULL
    for (auto& consumer : consumers)
        consumer.join();
    const long n = kProducers * kItems;
    EXPECT_EQ(received, n);
    // With n = 4 * 2000 = 8000, the sum of 1..8000 is 8000 * 8001 / 2 = 32004000. A lost or
    // doubled item changes it.
    EXPECT_EQ(sum, n * (n + 1) / 2);
}
