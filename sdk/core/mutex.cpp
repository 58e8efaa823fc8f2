// The throwing mutex over the thread layer's recursive mutex.
#include "core/mutex.h"

#include "core/exceptions.h"

namespace Util {

Mutex::Mutex()
    : handle(nullptr)
{
    // The constructor throws on failure, so every Mutex that exists has a handle.
    if (ThreadCreateMutex(&handle, 0) != 0)
        throw MutexException(L"Failed to create mutex");
}

Mutex::~Mutex() { ThreadCloseMutex(&handle); }

void Mutex::acquire()
{
    // acquire reports failure by throwing, while release returns the thread layer's result
    // instead.
    if (ThreadWaitMutexForever(&handle) != 0)
        throw MutexException(L"Failed to acquire mutex\n");
}

int Mutex::release() { return ThreadReleaseMutex(&handle); }

Mutex::Acquire::Acquire(Mutex& m)
    : mutex(&m)
{
    mutex->acquire();
}

Mutex::Acquire::Acquire(const Acquire& other)
    : mutex(other.mutex)
{
    // A copy takes one more level, so each guard's destructor releases only its own level.
    mutex->acquire();
}

// The result of the release is ignored here.
Mutex::Acquire::~Acquire() { mutex->release(); }

} // namespace Util
