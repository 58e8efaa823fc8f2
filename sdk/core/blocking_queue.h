// A first-in, first-out queue of the caller's pointers, never owned, whose remove waits
// while the queue is empty.
#pragma once

#include <deque>
#include <vector>

#include "core/thread_events.h"
#include "core/thread_mutexes.h"

// Every member runs under the queue's lock, except remove's wait. Destroying the queue
// while a thread waits in remove is the caller's fault.
class BlockingQueue {
public:
    BlockingQueue();
    ~BlockingQueue();
    BlockingQueue(const BlockingQueue&) = delete;
    BlockingQueue& operator=(const BlockingQueue&) = delete;

    // Ignored once the queue is killed.
    void add(void* item);
    // The first item; waits while the queue is empty and blocking. NULL when it is not
    // blocking and empty, and once it is killed.
    void* remove();
    // Returns the previous setting; false wakes every waiting remove.
    bool setBlocking(bool b);
    // Appends every item to out in queue order and empties the queue.
    void getElements(std::vector<void*>& out);
    // Empties the queue for good: waiting and later removes return NULL.
    void kill();

private:
    CuLong blocking;
    CuLong killed;
    std::deque<void*> items;
    ThreadEventHandle available; // set when items arrive or waiters must wake (manual reset)
    ThreadMutexHandle lock;
};
