// Sleeping in a loop that must end at once when its thread is asked to stop.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stop_token>

namespace bv {

// Waits `time`, or less when `stop` is requested; true when the whole time passed.
template <class Rep, class Period>
bool waitUnlessStopped(std::stop_token stop, std::chrono::duration<Rep, Period> time) {
    std::mutex mu;
    std::condition_variable_any wake;
    std::unique_lock lock(mu);
    wake.wait_for(lock, stop, time, [] { return false; });
    return !stop.stop_requested();
}

}  // namespace bv
