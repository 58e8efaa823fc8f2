// Runs work on a thread of its own and tells whether it ended within a time, so that a
// test can show a call blocking, and a call that never returns fails instead of hanging.
#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

// Work that does not end in time has failed its test; its thread is left where it hangs.
inline bool FinishesWithin(std::chrono::milliseconds limit, std::function<void()> work)
{
    auto done = std::make_shared<std::promise<void>>();
    std::future<void> finished = done->get_future();
    std::thread([work = std::move(work), done] {
        work();
        done->set_value();
    }).detach();
    return finished.wait_for(limit) == std::future_status::ready;
}
