// One server's console: a bounded, numbered buffer of output lines and the
// manager's own messages, which any number of viewers can follow live.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/bounded_queue.h"

namespace bv {

struct ConsoleLine {
    int64_t seq = 0;
    int64_t t = 0;      // Unix milliseconds
    std::string k;      // "out", "sys", "err", "cmd"
    std::string s;
};
nlohmann::ordered_json toJSON(const ConsoleLine& line);

using ConsoleQueue = BoundedQueue<ConsoleLine>;

class Console {
public:
    static constexpr size_t kCutAbove = 4000;  // past this many lines...
    static constexpr size_t kKeep = 3000;      // ...keep only the newest this many
    static constexpr size_t kQueueRoom = 1024;

    void add(const std::string& kind, std::string text);

    struct Subscription {
        std::vector<ConsoleLine> backlog;
        std::shared_ptr<ConsoleQueue> queue;
    };
    // The whole buffer and a queue for the lines after it, without gap or overlap.
    Subscription subscribe();
    void unsubscribe(const std::shared_ptr<ConsoleQueue>& queue);

    // Empties the buffer; numbering goes on.
    void clear();

    std::vector<ConsoleLine> lines() const;

private:
    mutable std::mutex mu_;
    std::vector<ConsoleLine> lines_;
    int64_t seq_ = 0;
    std::set<std::shared_ptr<ConsoleQueue>> subs_;
};

}  // namespace bv
