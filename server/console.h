// One server's console: a bounded, numbered buffer of output lines and the
// manager's own messages, which any number of viewers can follow live.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bv {

struct ConsoleLine {
    int64_t seq = 0;
    int64_t t = 0;      // Unix milliseconds
    std::string k;      // "out", "sys", "err", "cmd"
    std::string s;
};
nlohmann::ordered_json toJSON(const ConsoleLine& line);

// Lines are shared, never copied, between the buffer and the viewers' queues.
using ConsoleLinePtr = std::shared_ptr<const ConsoleLine>;

// One viewer's lines: filled by whoever adds to the console, which never
// waits (a full queue drops the line), emptied by the viewer's one thread.
// The reader waits for a batch, not for each line, so a fast writer wakes it
// once per batch instead of once per line.
class ConsoleQueue {
public:
    using Clock = std::chrono::steady_clock;

    explicit ConsoleQueue(size_t room) : room_(room) {}

    // False when the queue is full and the line was dropped.
    bool offer(const ConsoleLinePtr& line);
    // Moves up to `max` lines to the end of `out`, first waiting until
    // `want` lines (at most `max`) are there or `deadline` has passed.
    // The number moved.
    size_t take(std::vector<ConsoleLinePtr>& out, size_t max, size_t want, Clock::time_point deadline);
    size_t size() const;

private:
    const size_t room_;
    mutable std::mutex mu_;
    std::condition_variable ready_;
    std::deque<ConsoleLinePtr> items_;
    size_t want_ = 0;  // what a waiting reader waits for; 0 while none waits
};

class Console {
    struct Core;

public:
    static constexpr size_t kCutAbove = 4000;  // past this many lines...
    static constexpr size_t kKeep = 3000;      // ...keep only the newest this many
    // The same in bytes of text: past kMaxBytes the oldest lines go until
    // no more than three quarters are left. A line longer than kMaxLineBytes
    // is cut, at a character, and ends with "…".
    static constexpr size_t kMaxBytes = 8 * 1024 * 1024;
    static constexpr size_t kMaxLineBytes = 16 * 1024;
    static constexpr size_t kQueueRoom = 1024;

    Console();
    Console(const Console&) = delete;
    Console& operator=(const Console&) = delete;

    void add(const std::string& kind, std::string text);

    // The backlog shares the buffer's lines: a new viewer costs pointers,
    // not a copy of the text.
    struct Subscription {
        std::vector<ConsoleLinePtr> backlog;
        std::shared_ptr<ConsoleQueue> queue;
    };
    // The whole buffer and a queue for the lines after it, without gap or overlap.
    Subscription subscribe();
    // The queue gets nothing more; it is not emptied.
    void unsubscribe(const std::shared_ptr<ConsoleQueue>& queue);

    // A subscription that ends when this object is destroyed. It may outlive
    // the console (a viewer's stream still open while its server is deleted).
    class Follower {
    public:
        ~Follower();
        Follower(const Follower&) = delete;
        Follower& operator=(const Follower&) = delete;

        std::vector<ConsoleLinePtr> backlog;
        std::shared_ptr<ConsoleQueue> queue;

    private:
        friend class Console;
        explicit Follower(std::shared_ptr<Core> core) : core_(std::move(core)) {}
        std::shared_ptr<Core> core_;
    };
    std::unique_ptr<Follower> follow();

    // Empties the buffer; numbering goes on.
    void clear();

    std::vector<ConsoleLine> lines() const;
    size_t subscriberCount() const;
    // How many lines wait in each viewer's queue (for diagnostics).
    std::vector<size_t> queueSizes() const;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace bv
