// The reader-writer lock with real threads: readers share it, a writer has it alone, a
// waiting writer holds back the readers that come after it, and waits are real waits.
#include "core/reader_writer_lock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "support/thread_state.h"

namespace {

using std::chrono::milliseconds;

const milliseconds kLimit(5000);

// A thread that acquires (writer or reader), tells its id first, and holds the lock
// until it is let go; it can be seen waiting and seen holding.
class Holder {
public:
    Holder(Util::ReaderWriterLock& lock, bool writer)
    {
        thread = std::thread([this, &lock, writer] {
            tid = fixture::currentThreadId();
            started.set_value();
            writer ? lock.AcquireWrite() : lock.AcquireRead();
            acquired.set_value();
            letGo.get_future().wait();
            lock.Release();
        });
        started.get_future().wait();
    }
    ~Holder()
    {
        release();
        thread.join();
    }

    bool holds(milliseconds limit = kLimit)
    {
        return acquiredFuture.wait_for(limit) == std::future_status::ready;
    }
    // Asleep in its acquisition: a real wait, not a spin.
    bool waits() { return fixture::sleepsWithin(tid, kLimit) && !holds(milliseconds(100)); }
    void release()
    {
        if (!released) {
            released = true;
            letGo.set_value();
        }
    }

private:
    std::promise<void> started, acquired, letGo;
    std::future<void> acquiredFuture = acquired.get_future();
    std::atomic<pid_t> tid { 0 };
    bool released = false;
    std::thread thread;
};

} // namespace

TEST(ReaderWriterLock, ReadersShareIt)
{
    Util::ReaderWriterLock lock;
    std::latch allHold(3);
    std::vector<std::future<void>> readers;
    for (int i = 0; i < 3; ++i)
        readers.push_back(std::async(std::launch::async, [&] {
            lock.AcquireRead();
            allHold.arrive_and_wait(); // passes only while all three hold it at once
            lock.Release();
        }));
    for (auto& reader : readers)
        EXPECT_EQ(reader.wait_for(kLimit), std::future_status::ready);
}

TEST(ReaderWriterLock, AWriterHasItAlone)
{
    Util::ReaderWriterLock lock;
    Holder writer(lock, true);
    ASSERT_TRUE(writer.holds());
    Holder reader(lock, false);
    Holder otherWriter(lock, true);
    EXPECT_TRUE(reader.waits());
    EXPECT_TRUE(otherWriter.waits());
    writer.release();
    // One of them gets it; the other only after that one lets go.
    auto deadline = std::chrono::steady_clock::now() + kLimit;
    while (!reader.holds(milliseconds(10)) && !otherWriter.holds(milliseconds(10)))
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    Holder& first = reader.holds(milliseconds(0)) ? reader : otherWriter;
    Holder& second = &first == &reader ? otherWriter : reader;
    EXPECT_TRUE(second.waits());
    first.release();
    EXPECT_TRUE(second.holds());
}

TEST(ReaderWriterLock, AWaitingWriterHoldsBackANewReader)
{
    Util::ReaderWriterLock lock;
    Holder reader(lock, false);
    ASSERT_TRUE(reader.holds());
    Holder writer(lock, true);
    ASSERT_TRUE(writer.waits()); // asleep with the gate held, waiting for the reader
    Holder lateReader(lock, false);
    EXPECT_TRUE(lateReader.waits()) << "a new reader passed a waiting writer";
    reader.release();
    ASSERT_TRUE(writer.holds());
    EXPECT_TRUE(lateReader.waits());
    writer.release();
    EXPECT_TRUE(lateReader.holds());
}

TEST(ReaderWriterLock, ReadersAndWritersTakeTurns)
{
    // A reader after a writer must release as a reader, or the next writer would wait
    // for ever; a reader may release on another thread.
    Util::ReaderWriterLock lock;
    lock.AcquireWrite();
    lock.Release();
    lock.AcquireRead();
    lock.AcquireRead();
    std::async(std::launch::async, [&lock] { lock.Release(); }).get();
    lock.Release();
    EXPECT_EQ(std::async(std::launch::async,
                  [&lock] {
                      lock.AcquireWrite();
                      lock.Release();
                  })
                  .wait_for(kLimit),
        std::future_status::ready);
    lock.AcquireWrite();
    lock.Release();
    lock.AcquireRead();
    lock.Release();
}

TEST(ReaderWriterLock, ManyThreadsKeepTheCountRight)
{
    Util::ReaderWriterLock lock;
    std::atomic<int> readers { 0 };
    long written = 0; // changed under the write lock, read under the read lock
    std::atomic<long> seen { 0 };
    std::atomic<bool> overlap { false };
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                if ((i + t) % 3 == 0) {
                    lock.AcquireWrite();
                    if (readers.load() != 0)
                        overlap = true;
                    ++written;
                    lock.Release();
                } else {
                    lock.AcquireRead();
                    ++readers;
                    seen += written;
                    --readers;
                    lock.Release();
                }
            }
        });
    for (auto& thread : threads)
        thread.join();
    EXPECT_FALSE(overlap);
    EXPECT_EQ(written, 600);
    EXPECT_LE(seen.load(), 1200 * 600);
}

TEST(ReaderWriterLock, TheWriterMayAcquireAgain)
{
    // Every nesting of reads and writes in the writer's thread pairs with its releases:
    // the lock stays the writer's until the last one, and is then free for all.
    // r: AcquireRead, w: AcquireWrite, all inside the first AcquireWrite.
    for (const std::string nesting : { "r", "w", "rr", "wr", "rwr" }) {
        Util::ReaderWriterLock lock;
        lock.AcquireWrite();
        for (char kind : nesting)
            kind == 'r' ? lock.AcquireRead() : lock.AcquireWrite();
        for (std::size_t i = 0; i < nesting.size(); ++i)
            lock.Release();
        {
            Holder reader(lock, false);
            EXPECT_TRUE(reader.waits()) << nesting << " nested: a reader passed the writer";
            lock.Release();
            EXPECT_TRUE(reader.holds()) << nesting << " nested";
        }
        for (bool writer : { true, false }) {
            Holder other(lock, writer);
            EXPECT_TRUE(other.holds()) << nesting << " nested: the lock stayed held";
        }
        lock.AcquireRead();
        lock.Release();
    }
}
