/*
 * Hub keeps a list of subscriber queues, and each publish encodes its value once before fanOut
 * pushes one message into every queue while holding the hub lock. Each HubQueue is a mutex-guarded
 * deque capped at kCapacity, and its condition variable wakes a reader blocked in pop.
 */
#include "core/hub.h"

#include <algorithm>

#include "core/json_text.h"

namespace bv {

bool HubQueue::tryPush(const hubMsg& msg) {
    {
        std::lock_guard lock(mu_);
        // Full means kCapacity (256) messages are waiting, so a 257th push before any pop returns
        // false and drops the message for this queue only.
        if (items_.size() >= kCapacity) return false;
        items_.push_back(msg);
    }
    // Notifying after the lock is released lets the woken reader take the mutex at once.
    ready_.notify_one();
    return true;
}

bool HubQueue::pop(hubMsg& out, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mu_);
    // The predicate rechecks emptiness after every wakeup, so a spurious wakeup never reaches
    // front() on an empty deque.
    if (!ready_.wait_for(lock, timeout, [this] { return !items_.empty(); })) return false;
    out = std::move(items_.front());
    items_.pop_front();
    return true;
}

bool HubQueue::tryPop(hubMsg& out) {
    std::lock_guard lock(mu_);
    if (items_.empty()) return false;
    out = std::move(items_.front());
    items_.pop_front();
    return true;
}

std::size_t HubQueue::size() const {
    std::lock_guard lock(mu_);
    return items_.size();
}

std::shared_ptr<HubQueue> Hub::subscribe() {
    auto queue = std::make_shared<HubQueue>();
    std::lock_guard lock(mu_);
    subs_.push_back(queue);
    return queue;
}

void Hub::unsubscribe(const std::shared_ptr<HubQueue>& queue) {
    std::lock_guard lock(mu_);
    // std::erase compares the shared_ptr addresses, so only that exact queue is removed, and an
    // unknown queue leaves the list unchanged.
    std::erase(subs_, queue);
}

void Hub::publish(std::string_view event, const nlohmann::json& value) {
    fanOut(event, encodeJSON(value));
}

void Hub::publish(std::string_view event, const nlohmann::ordered_json& value) {
    fanOut(event, encodeJSON(value));
}

void Hub::fanOut(std::string_view event, std::string data) {
    // The message is built before the lock is taken, and each queue gets its own copy of the event
    // name but shares the one encoded text.
    const hubMsg msg{std::string(event), std::make_shared<const std::string>(std::move(data))};
    std::lock_guard lock(mu_);
    for (const auto& queue : subs_) queue->tryPush(msg);
}

std::size_t Hub::subscriberCount() const {
    std::lock_guard lock(mu_);
    return subs_.size();
}

}  // namespace bv
