// One queue and one sender thread for the whole program's webhook
// notifications. Servers hand their events to post(), which never waits:
// a webhook that is slow, down or rate-limiting us delays only the messages
// behind it, never the server that had something to say.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "automation/notify_events.h"
#include "core/error.h"

namespace bv {

using namespace std::chrono_literals;

struct WebhookTimings {
    std::chrono::milliseconds exchange = 10s;        // one POST, a hanging webhook included
    std::chrono::milliseconds retryFirst = 2s;       // wait after a failed try, doubled each time
    std::chrono::milliseconds retryLongest = 60s;
    int attempts = 4;                                // tries per message on network errors and 5xx
    int rateCount = 5;                               // at most this many requests
    std::chrono::milliseconds ratePer = 2s;          // in any window this long
    std::chrono::milliseconds longestPause = 15min;  // the most a 429 may make us wait
    int rateLimitedTries = 8;                        // 429s one message may meet before it is given up
    size_t capacity = 100;                           // messages waiting; beyond, the oldest is dropped
};

class WebhookNotifier {
public:
    // Receives a Korean line for the program's log whenever messages are
    // given up or dropped; the address in it is masked. Called on the sender
    // thread.
    using Reporter = std::function<void(const std::string&)>;

    struct Counts {
        uint64_t sent = 0;     // accepted by the webhook
        uint64_t dropped = 0;  // pushed out of a full queue
        uint64_t failed = 0;   // given up after errors or refused by the webhook
    };

    explicit WebhookNotifier(WebhookTimings timings = {}, Reporter report = {},
                             bool allowLoopback = loopbackWebhooksAllowed());
    // Ends the sender thread within about a second, a request in flight
    // included. Messages still waiting are not sent.
    ~WebhookNotifier();
    WebhookNotifier(const WebhookNotifier&) = delete;
    WebhookNotifier& operator=(const WebhookNotifier&) = delete;

    // Takes new settings; an address validateWebhook refuses leaves the old
    // ones in place. Waiting messages for another address are dropped.
    Status configure(const NotifySettings& settings);
    NotifySettings settings() const;

    // Queues the event's message when a webhook is set and the event is
    // chosen. Never blocks; a full queue loses its oldest message.
    void post(const Notification& n);
    // Queues a test message whatever events are chosen; false when no
    // webhook is set.
    bool postTest();

    Counts counts() const;
    // Why the latest message was given up, masked; "" once one gets through.
    std::string lastError() const;

private:
    struct Message {
        std::string url;
        std::string body;
    };
    enum class Outcome { Sent, RateLimited, TryAgain, Refused, Stopped };

    void enqueue(Message m);
    void run();
    void deliver(const Message& m);
    Outcome sendOnce(const Message& m, std::string& why);
    // Waits until `when` unless stopping; false when stopping.
    bool sleepUntil(std::chrono::steady_clock::time_point when);
    std::chrono::steady_clock::time_point nextSendAllowed();
    void giveUp(const Message& m, const std::string& why);
    void reportDrops();

    const WebhookTimings timings_;
    const Reporter report_;
    const bool allowLoopback_;

    mutable std::mutex mu_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::atomic<bool> abort_{false};
    NotifySettings settings_;
    std::deque<Message> queue_;
    Counts counts_;
    uint64_t droppedUnreported_ = 0;
    std::string lastError_;
    std::chrono::steady_clock::time_point pausedUntil_{};  // a 429 or an empty rate bucket
    std::deque<std::chrono::steady_clock::time_point> recentSends_;

    std::thread thread_;  // last: started once everything above exists
};

}  // namespace bv
