// Thread start, sleeps and the thread id over pthreads and the system's sleeps.
#include "core/thread_control.h"

#include <ctime>
#include <pthread.h>
#include <unistd.h>

int ThreadStart(pthread_t* thread, void* (*start)(void*), void* argument)
{
    return pthread_create(thread, nullptr, start, argument);
}

unsigned ThreadSleep(unsigned seconds) { return sleep(seconds); }

int ThreadSleepMillis(CuULong milliseconds)
{
    timespec pause;
    pause.tv_sec = milliseconds / 1000;
    pause.tv_nsec = static_cast<long>(milliseconds % 1000) * 1000000L;
    return nanosleep(&pause, nullptr);
}

CuULong ThreadGetId() { return static_cast<CuULong>(pthread_self()); }
