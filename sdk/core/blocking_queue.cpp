// The blocking queue: a deque under the thread layer's mutex and an event that wakes
// the threads waiting in remove.
#include "core/blocking_queue.h"

namespace {

// Holds the queue's lock for a scope, so a throwing deque still releases it.
class Locked {
public:
    explicit Locked(ThreadMutexHandle* lock)
        : lock(lock)
    {
        ThreadWaitMutexForever(lock);
    }
    ~Locked() { ThreadReleaseMutex(lock); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

private:
    ThreadMutexHandle* lock;
};

} // namespace

BlockingQueue::BlockingQueue()
    : blocking(1)
    , killed(0)
    , available(nullptr)
    , lock(nullptr)
{
    ThreadCreateEvent(&available, 1, 0);
    ThreadCreateMutex(&lock, 0);
}

BlockingQueue::~BlockingQueue()
{
    {
        Locked held(&lock);
        items.clear();
        ThreadSetEvent(&available);
    }
    ThreadCloseEvent(&available);
    ThreadCloseMutex(&lock);
}

void BlockingQueue::add(void* item)
{
    Locked held(&lock);
    if (killed)
        return;
    items.push_back(item);
    ThreadSetEvent(&available);
}

void* BlockingQueue::remove()
{
    for (;;) {
        {
            Locked held(&lock);
            if (killed)
                return nullptr;
            if (!items.empty()) {
                void* item = items.front();
                items.pop_front();
                return item;
            }
            if (!blocking)
                return nullptr;
            // An add between the release and the wait has set the event again, so the
            // wait returns at once and nothing is missed.
            ThreadResetEvent(&available);
        }
        ThreadWaitEventForever(&available);
    }
}

bool BlockingQueue::setBlocking(bool b)
{
    Locked held(&lock);
    bool previous = blocking != 0;
    blocking = b ? 1 : 0;
    if (!b)
        ThreadSetEvent(&available);
    return previous;
}

void BlockingQueue::getElements(std::vector<void*>& out)
{
    Locked held(&lock);
    out.insert(out.end(), items.begin(), items.end());
    items.clear();
}

void BlockingQueue::kill()
{
    Locked held(&lock);
    killed = 1;
    items.clear();
    ThreadSetEvent(&available);
}
