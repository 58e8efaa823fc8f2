// The processor time the calling thread has used, so that a test can compare the work of
// two pieces of code run by one thread: time the thread spends waiting for a processor on
// a busy machine is not in it.
#pragma once

#include <chrono>
#include <ctime>

namespace fixture {

inline std::chrono::nanoseconds threadCpuTime()
{
    timespec now {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

} // namespace fixture
