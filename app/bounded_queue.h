// A first-in-first-out queue of fixed room between one writer side that must
// never wait and one reader that may. A full queue refuses new items.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>

namespace bv {

template <class T>
class BoundedQueue {
public:
    explicit BoundedQueue(size_t room) : room_(room) {}

    // Adds the item unless the queue is full; never blocks.
    bool offer(T item) {
        {
            std::lock_guard lock(mu_);
            if (items_.size() >= room_) return false;
            items_.push_back(std::move(item));
        }
        ready_.notify_one();
        return true;
    }

    // The oldest item, waiting at most `timeout` for one.
    std::optional<T> pop(std::chrono::milliseconds timeout) {
        std::unique_lock lock(mu_);
        if (!ready_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return std::nullopt;
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
    }

    size_t size() const {
        std::lock_guard lock(mu_);
        return items_.size();
    }

private:
    const size_t room_;
    mutable std::mutex mu_;
    std::condition_variable ready_;
    std::deque<T> items_;
};

}  // namespace bv
