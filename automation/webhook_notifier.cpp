/*
 * Queues webhook messages and sends them one at a time on a single thread. post() and postTest()
 * format outside the lock, and enqueue() keeps a message only if its address is still the
 * configured one. run() takes messages in order and hands each to deliver(). deliver() waits for
 * the local rate window and any pause the webhook asked for, then retries through sendOnce() until
 * the message is sent, refused, given up or stopped. All shared state is under mu_; abort_ also
 * cuts short a request in flight.
 */
#include "automation/webhook_notifier.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include <fmt/format.h>

#include "core/http_client.h"
#include "core/http_errors.h"
#include "core/http_headers.h"
#include "core/json_text.h"

namespace bv {

using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kSenderName = "누리솔 서버 매니저";
// 64 KiB, which is 65536 bytes; a longer answer body is not kept whole.
constexpr size_t kAnswerCap = 64u << 10;

// The chat's JSON: the text, who says it, and no mention allowed to ping
// anyone whatever a name or a detail holds.
std::string payloadOf(const std::string& text) {
    nlohmann::ordered_json doc;
    doc["content"] = text;
    doc["username"] = kSenderName;
    // An empty parse list means no name in the text resolves to a ping.
    doc["allowed_mentions"] = {{"parse", nlohmann::ordered_json::array()}};
    return encodeJSON(doc);
}

// Seconds as a header or JSON gives them ("1", "0.25"); nullopt otherwise
// (a date in Retry-After is not worth honouring more exactly than our
// own backoff).
std::optional<std::chrono::milliseconds> secondsText(std::string_view s) {
    double value = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // Rejects partial parses such as "1s", as well as negatives, NaN and infinity.
    if (ec != std::errc() || end != s.data() + s.size() || !std::isfinite(value) || value < 0) return std::nullopt;
    // Capped at 1e7 seconds before scaling so the int64 cannot overflow. Rounded up, so "0.25"
    // gives 250 ms and "0.0001" gives 1 ms.
    return std::chrono::milliseconds(static_cast<int64_t>(std::ceil(std::min(value, 1e7) * 1000)));
}

// How long a 429 asks us to wait: the longer of the Retry-After header and
// the body's retry_after (seconds), whichever are given.
std::optional<std::chrono::milliseconds> retryAfterOf(const HttpAnswer& answer) {
    std::optional<std::chrono::milliseconds> wait;
    if (const std::string* h = answer.header("Retry-After")) wait = secondsText(*h);
    try {
        // With exceptions off, bad JSON gives a discarded value, which is_object rejects.
        const auto doc = nlohmann::json::parse(answer.body, nullptr, false);
        if (doc.is_object())
            if (auto it = doc.find("retry_after"); it != doc.end() && it->is_number()) {
                const double s = it->get<double>();
                if (std::isfinite(s) && s >= 0) {
                    const std::chrono::milliseconds body(static_cast<int64_t>(std::ceil(std::min(s, 1e7) * 1000)));
                    // A header of "1" and a body of 2.5 give 2500 ms.
                    wait = wait ? std::max(*wait, body) : body;
                }
            }
    } catch (const nlohmann::json::exception&) {
    }
    return wait;
}

std::string statusReason(int status) {
    if (status == 401 || status == 403 || status == 404)
        return fmt::format("웹훅이 삭제되었거나 주소가 틀렸습니다 ({}). 알림 설정에서 새 웹훅 주소를 넣어 주세요", status);
    if (status == 429) return "웹훅이 너무 오래 요청을 막고 있습니다 (429). 잠시 뒤 다시 시도해 주세요";
    if (status >= 500) return fmt::format("웹훅 서버에 문제가 있습니다 ({}). 잠시 뒤 다시 시도해 주세요", status);
    return fmt::format("웹훅이 알림을 거부했습니다 ({}). 알림 설정의 웹훅 주소를 확인해 주세요", status);
}

}  // namespace

// thread_ is the last member, so run() starts only once every other member exists.
WebhookNotifier::WebhookNotifier(WebhookTimings timings, Reporter report, bool allowLoopback)
    : timings_(timings), report_(std::move(report)), allowLoopback_(allowLoopback), thread_([this] { run(); }) {}

WebhookNotifier::~WebhookNotifier() {
    {
        std::lock_guard lock(mu_);
        stopping_ = true;
    }
    // Set after stopping_ so HttpClient, which watches this flag, ends a request in flight.
    // notify_all wakes both run() and sleepUntil().
    abort_ = true;
    wake_.notify_all();
    thread_.join();
}

Status WebhookNotifier::configure(const NotifySettings& settings) {
    // An empty webhook skips validation and simply turns sending off.
    if (!settings.webhook.empty())
        if (auto ok = validateWebhook(settings.webhook, allowLoopback_); !ok) return ok;
    std::lock_guard lock(mu_);
    if (settings.webhook != settings_.webhook) {
        // A new address drops queued messages bound for any other one. Its last error is cleared
        // because it belonged to the old address.
        std::erase_if(queue_, [&](const Message& m) { return m.url != settings.webhook; });
        lastError_.clear();
    }
    settings_ = settings;
    return {};
}

NotifySettings WebhookNotifier::settings() const {
    std::lock_guard lock(mu_);
    return settings_;
}

void WebhookNotifier::post(const Notification& n) {
    std::string url;
    {
        std::lock_guard lock(mu_);
        if (settings_.webhook.empty() || !settings_.wants(n.event)) return;
        url = settings_.webhook;
    }
    // Formatting happens outside the lock; the caller pays only for that.
    enqueue(Message{std::move(url), payloadOf(notificationText(n))});
}

bool WebhookNotifier::postTest() {
    std::string url;
    {
        std::lock_guard lock(mu_);
        if (settings_.webhook.empty()) return false;
        url = settings_.webhook;
    }
    enqueue(Message{std::move(url), payloadOf("🔔 알림 시험 메시지입니다. 이 메시지가 보이면 알림이 제대로 설정된 것입니다.")});
    return true;
}

void WebhookNotifier::enqueue(Message m) {
    {
        std::lock_guard lock(mu_);
        // post() formatted outside the lock, so configure() may have changed the address
        // meanwhile; such a message is discarded.
        if (m.url != settings_.webhook) return;  // changed meanwhile
        // A capacity of 0 means no limit. Otherwise the oldest messages go until there is room for
        // one more.
        while (timings_.capacity > 0 && queue_.size() >= timings_.capacity) {
            queue_.pop_front();
            ++counts_.dropped;
            ++droppedUnreported_;
        }
        queue_.push_back(std::move(m));
    }
    wake_.notify_all();
}

WebhookNotifier::Counts WebhookNotifier::counts() const {
    std::lock_guard lock(mu_);
    return counts_;
}

std::string WebhookNotifier::lastError() const {
    std::lock_guard lock(mu_);
    return lastError_;
}

void WebhookNotifier::run() {
    for (;;) {
        Message m;
        {
            std::unique_lock lock(mu_);
            wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            // Stopping wins over a non-empty queue; waiting messages are left unsent.
            if (stopping_) return;
            m = std::move(queue_.front());
            queue_.pop_front();
        }
        // Drops are reported before the next delivery, outside the lock, because report_ may take
        // time.
        reportDrops();
        deliver(m);
    }
}

bool WebhookNotifier::sleepUntil(Clock::time_point when) {
    std::unique_lock lock(mu_);
    // Returns the predicate's value, so it is false only when stopping. A `when` already past
    // returns true at once.
    return !wake_.wait_until(lock, when, [this] { return stopping_; });
}

// Called with mu_ held: the time our own rate limit and the webhook's
// pauses allow the next request at.
Clock::time_point WebhookNotifier::nextSendAllowed() {
    const auto now = Clock::now();
    while (!recentSends_.empty() && now - recentSends_.front() >= timings_.ratePer) recentSends_.pop_front();
    auto at = pausedUntil_;
    if (timings_.rateCount > 0 && recentSends_.size() >= static_cast<size_t>(timings_.rateCount))
        at = std::max(at, recentSends_.front() + timings_.ratePer);
    return at;
}

void WebhookNotifier::deliver(const Message& m) {
    int failures = 0;
    int limited = 0;
    for (;;) {
        Clock::time_point at;
        {
            std::lock_guard lock(mu_);
            at = nextSendAllowed();
        }
        if (!sleepUntil(at)) return;
        {
            std::lock_guard lock(mu_);
            // Recorded before sending, so failed attempts count against the rate too.
            recentSends_.push_back(Clock::now());
        }
        std::string why;
        switch (sendOnce(m, why)) {
            case Outcome::Sent: {
                std::lock_guard lock(mu_);
                ++counts_.sent;
                lastError_.clear();
                return;
            }
            case Outcome::Stopped: return;
            case Outcome::Refused: return giveUp(m, why);
            case Outcome::RateLimited:
                // A 429 does not use up the failure budget. Only rateLimitedTries of them end the
                // message.
                if (++limited >= timings_.rateLimitedTries) return giveUp(m, why);
                continue;  // sendOnce set the pause; the same message goes first
            case Outcome::TryAgain: {
                if (++failures >= timings_.attempts) return giveUp(m, why);
                // With retryFirst 2 s and 4 attempts, the waits are 2, 4 and 8 s before the fourth
                // failure gives up. The shift is capped at 16 and the result at retryLongest.
                auto wait = timings_.retryFirst * (1 << std::min(failures - 1, 16));
                wait = std::min<std::chrono::milliseconds>(wait, timings_.retryLongest);
                if (!sleepUntil(Clock::now() + wait)) return;
                continue;
            }
        }
    }
}

WebhookNotifier::Outcome WebhookNotifier::sendOnce(const Message& m, std::string& why) {
    auto req = newRequest("POST", m.url, m.body);
    if (!req) {
        // Its text would quote the address.
        why = "웹훅 주소를 쓸 수 없습니다. 알림 설정에서 주소를 다시 넣어 주세요";
        return Outcome::Refused;
    }
    req->setHeader("Content-Type", "application/json");
    auto answer = sendKeepingHeaders(HttpClient{timings_.exchange, &abort_}, *req, kAnswerCap);
    // A stop during the exchange reports nothing and counts nothing.
    if (abort_) return Outcome::Stopped;
    if (!answer) {
        // Network errors are retried like 5xx answers.
        why = answer.error().message();  // names the host only
        return Outcome::TryAgain;
    }
    const int status = answer->status;
    if (status == 429) {
        // With no usable wait given, retryFirst is used. Whatever is asked is held between 0 and
        // longestPause.
        const auto pause = std::clamp(retryAfterOf(*answer).value_or(timings_.retryFirst), std::chrono::milliseconds(0),
                           timings_.longestPause);
        std::lock_guard lock(mu_);
        // max keeps a longer pause already set.
        pausedUntil_ = std::max(pausedUntil_, Clock::now() + pause);
        why = statusReason(status);
        return Outcome::RateLimited;
    }
    // The webhook may tell us its bucket is empty before we hit a 429.
    if (const std::string* left = answer->header("X-RateLimit-Remaining"); left && *left == "0")
        if (const std::string* reset = answer->header("X-RateLimit-Reset-After"))
            if (auto wait = secondsText(*reset)) {
                std::lock_guard lock(mu_);
                pausedUntil_ = std::max(pausedUntil_, Clock::now() + std::min(*wait, timings_.longestPause));
            }
    // This pause is also set after a successful send, so the next message waits for the bucket
    // reset.
    if (status >= 200 && status < 300) return Outcome::Sent;
    why = statusReason(status);
    // 1xx, 3xx and 4xx other than 429 are refusals that retrying would not change.
    return status >= 500 ? Outcome::TryAgain : Outcome::Refused;
}

// Counts the failure and keeps the line as lastError_; the address is masked.
void WebhookNotifier::giveUp(const Message& m, const std::string& why) {
    const std::string line = fmt::format("웹훅 알림을 보내지 못했습니다 ({}): {}", maskedWebhook(m.url), why);
    {
        std::lock_guard lock(mu_);
        ++counts_.failed;
        lastError_ = line;
    }
    // report_ is called after unlocking, on the sender thread.
    if (report_) report_(line);
}

void WebhookNotifier::reportDrops() {
    uint64_t dropped;
    {
        std::lock_guard lock(mu_);
        // Reading and zeroing under one lock means each drop is reported exactly once.
        dropped = std::exchange(droppedUnreported_, 0);
    }
    if (dropped > 0 && report_)
        report_(fmt::format("알림이 한꺼번에 너무 많이 생겨 오래된 알림 {}개를 보내지 않고 버렸습니다", dropped));
}

}  // namespace bv
