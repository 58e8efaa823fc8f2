// Whether a thread of this process is asleep in the kernel, as /proc shows it: a thread
// blocked on a lock or an event sleeps, one that spins keeps running.
#pragma once

#include <chrono>
#include <fstream>
#include <string>
#include <string_view>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace fixture {

inline pid_t currentThreadId() { return static_cast<pid_t>(syscall(SYS_gettid)); }

// The state letter of the thread ('R' running, 'S' sleeping, ...); '?' when it is gone.
inline char threadState(pid_t tid)
{
    std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
    std::string line;
    std::getline(stat, line);
    std::size_t end = line.rfind(')'); // the name in parentheses may hold spaces
    return end == std::string::npos || end + 2 >= line.size() ? '?' : line[end + 2];
}

// Polls until the thread's state letter is one of states ('?' for a thread that ended);
// false when it has not within the limit.
inline bool reachesWithin(pid_t tid, std::string_view states, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        if (states.find(threadState(tid)) != std::string_view::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// Polls until the thread sleeps; false when it has not within the limit.
inline bool sleepsWithin(pid_t tid, std::chrono::milliseconds limit)
{
    return reachesWithin(tid, "S", limit);
}

} // namespace fixture
