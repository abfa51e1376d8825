// The event hub: named events fanned out to every open event stream of the
// front-end. A publication is encoded once; its bytes are shared by every
// subscriber that receives it. A publisher never waits for a subscriber: a
// subscriber whose queue is full simply misses that event.
//
// Events the front-end listens to: "servers", "server", "toast", "backups",
// "tunnel".
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace bv {

struct hubMsg {
    std::string event;
    std::shared_ptr<const std::string> data;  // the JSON text, never null
};

// One subscriber's bounded first-in-first-out queue. Filled by publishers,
// read by one stream thread.
class HubQueue {
public:
    static constexpr std::size_t kCapacity = 256;

    // Appends unless the queue is full; never waits. False when full.
    bool tryPush(const hubMsg& msg);
    // Takes the oldest message, waiting at most `timeout` for one to arrive.
    // False when none came in time.
    bool pop(hubMsg& out, std::chrono::milliseconds timeout);
    // Takes the oldest message if there is one, without waiting.
    bool tryPop(hubMsg& out);
    std::size_t size() const;

private:
    mutable std::mutex mu_;
    std::condition_variable ready_;
    std::deque<hubMsg> items_;
};

class Hub {
public:
    std::shared_ptr<HubQueue> subscribe();
    // The queue gets nothing more once this returns. It is not emptied; its
    // reader just stops reading it.
    void unsubscribe(const std::shared_ptr<HubQueue>& queue);

    // Encodes the value once (compact, markup characters escaped) and offers
    // it to every subscriber. Broken UTF-8 (a file name on disk may hold any
    // bytes) becomes U+FFFD; the event itself always goes out. Callable from
    // any thread; never blocks on a
    // subscriber. Summaries and other fixed-order records are ordered_json;
    // maps are json (sorted keys).
    void publish(std::string_view event, const nlohmann::json& value);
    void publish(std::string_view event, const nlohmann::ordered_json& value);

    std::size_t subscriberCount() const;

private:
    void fanOut(std::string_view event, std::string data);

    // Held for a whole fan-out, so every subscriber sees publications in the
    // same order.
    mutable std::mutex mu_;
    std::vector<std::shared_ptr<HubQueue>> subs_;
};

}  // namespace bv
