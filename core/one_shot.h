// A signal that goes from open to closed exactly once; waiters wake then.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace bv {

class OneShot {
public:
    void close() {
        {
            std::lock_guard lock(mu_);
            closed_ = true;
        }
        cv_.notify_all();
    }
    bool closed() const {
        std::lock_guard lock(mu_);
        return closed_;
    }
    void wait() {
        std::unique_lock lock(mu_);
        cv_.wait(lock, [this] { return closed_; });
    }
    // True when closed within the time.
    bool waitFor(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        return cv_.wait_for(lock, timeout, [this] { return closed_; });
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    bool closed_ = false;
};

}  // namespace bv
