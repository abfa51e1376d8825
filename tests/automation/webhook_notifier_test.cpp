/*
 * Tests WebhookNotifier against a local FakeWebhook that records each request and can play
 * scripted answers. Each test configures the notifier with settings that turn events on and name
 * the hook's address. It then posts Notification values and waits for the hook's hits, or polls
 * counts() and lastError(). The quick timings keep exchange timeouts and retry waits short, so the
 * tests can check ordering, rate limits, retry-after handling, dropping on a full queue and prompt
 * shutdown within seconds.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "automation/webhook_notifier.h"
#include "tests/fakes/fake_webhook.h"

namespace bv {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

using test::FakeWebhook;

// Quick waits so a test takes a second or two, no rate limit unless a
// test sets one.
WebhookTimings quick() {
    // The exchange limit is 400 ms, and the retry wait starts at 50 ms, capped at 200 ms. attempts
    // caps the tries for one message, and rateCount 0 turns off the notifier's own rate limit.
    WebhookTimings t;
    t.exchange = milliseconds(400);
    t.retryFirst = milliseconds(50);
    t.retryLongest = milliseconds(200);
    t.attempts = 3;
    t.rateCount = 0;
    return t;
}

// Reporter lines arrive from the notifier's thread, so lines is guarded by mu and all() returns a
// copy.
struct Recorded {
    std::mutex mu;
    std::vector<std::string> lines;
    WebhookNotifier::Reporter reporter() {
        return [this](const std::string& line) {
            std::lock_guard lock(mu);
            lines.push_back(line);
        };
    }
    std::vector<std::string> all() {
        std::lock_guard lock(mu);
        return lines;
    }
};

// Turns every event in kNotifyEvents on, for the given webhook address.
NotifySettings everything(const std::string& url) {
    NotifySettings s;
    s.webhook = url;
    for (NotifyEvent e : kNotifyEvents) s.set(e, true);
    return s;
}

Notification joined(int i) { return {NotifyEvent::PlayerJoined, "야생", "player" + std::to_string(i)}; }

// Polls every 10 ms until pred holds or the limit passes. It checks once more at the end, so a
// condition that turns true during the last sleep still counts.
template <class Pred>
bool eventually(Pred pred, milliseconds limit = milliseconds(5000)) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (pred()) return true;
        std::this_thread::sleep_for(milliseconds(10));
    }
    return pred();
}

// One notification per event is posted, with PlayerLeft turned off. The rest must arrive in
// posting order as JSON whose content equals notificationText and whose username is fixed.
TEST(WebhookNotifier, SendsChosenEventsInOrderAsChatMessages) {
    FakeWebhook hook;
    WebhookNotifier notifier(quick(), {}, true);
    NotifySettings s = everything(hook.url());
    s.set(NotifyEvent::PlayerLeft, false);
    ASSERT_TRUE(notifier.configure(s).has_value());

    std::vector<Notification> posted;
    for (NotifyEvent e : kNotifyEvents) posted.push_back({e, "야생 서버", "detail-" + std::string(notifyEventKey(e))});
    for (const auto& n : posted) notifier.post(n);

    // Waits for one hit fewer than posted, since the turned-off event is skipped.
    const auto hits = hook.waitForHits(posted.size() - 1);
    ASSERT_EQ(hits.size(), posted.size() - 1);
    size_t i = 0;
    for (const auto& n : posted) {
        if (n.event == NotifyEvent::PlayerLeft) continue;
        SCOPED_TRACE(std::string(notifyEventKey(n.event)));
        EXPECT_EQ(hits[i].content, notificationText(n));
        EXPECT_EQ(hits[i].payload.value("username", ""), "누리솔 서버 매니저");
        EXPECT_EQ(hits[i].contentType, "application/json");
        ++i;
    }
    // sent is counted only after a request finishes, so it is polled rather than read once.
    EXPECT_TRUE(eventually([&] { return notifier.counts().sent == posted.size() - 1; }));
    EXPECT_EQ(notifier.counts().failed, 0u);

    // Without an address nothing goes out.
    ASSERT_TRUE(notifier.configure(NotifySettings{}).has_value());
    notifier.post(joined(1));
    // A fixed sleep gives a wrongly sent message time to arrive; the hook's total must not grow.
    std::this_thread::sleep_for(milliseconds(200));
    EXPECT_EQ(hook.contents().size(), posted.size() - 1);
}

TEST(WebhookNotifier, RefusesAnAddressItMayNotUse) {
    // With the third constructor argument false, this loopback webhook address is refused. The
    // error must not repeat the token part, and the previous, empty webhook setting stays in
    // place.
    WebhookNotifier notifier(quick(), {}, false);
    auto out = notifier.configure(everything("http://127.0.0.1:9/api/webhooks/1/SECRETtoken"));
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error().message().find("SECRET"), std::string::npos);
    EXPECT_EQ(notifier.settings().webhook, "");
}

TEST(WebhookNotifier, KeepsItsOwnRateLimit) {
    FakeWebhook hook;
    WebhookTimings t = quick();
    // With three sends per 500 ms, each hit must come at least 450 ms (500 ms less timer slack)
    // after the hit three places before it. The first three go out together.
    t.rateCount = 3;
    t.ratePer = milliseconds(500);
    WebhookNotifier notifier(t, {}, true);
    ASSERT_TRUE(notifier.configure(everything(hook.url())).has_value());
    for (int i = 0; i < 7; ++i) notifier.post(joined(i));

    const auto hits = hook.waitForHits(7);
    ASSERT_EQ(hits.size(), 7u);
    for (size_t i = 3; i < hits.size(); ++i) EXPECT_GE(hits[i].at - hits[i - 3].at, milliseconds(450)) << i;
    EXPECT_LT(hits[2].at - hits[0].at, milliseconds(300));  // a burst goes out at once
}

// Each case answers the first request with 429 and then succeeds. The first message must be sent
// again only after the requested wait, with the other two still behind it. When the header says 0
// and the body says 0.7, the longer 700 ms wait is used.
TEST(WebhookNotifier, HonoursTooManyRequestsBeforeSendingAnythingElse) {
    struct Case {
        const char* name;
        FakeWebhook::Answer limited;
        milliseconds wait;
    };
    const Case cases[] = {
        {"Retry-After header", {429, {{"Retry-After", "1"}}, "", false}, milliseconds(1000)},
        {"retry_after in the body", {429, {}, R"({"message":"You are being rate limited.","retry_after":0.6})", false},
         milliseconds(600)},
        {"the longer of both", {429, {{"Retry-After", "0"}}, R"({"retry_after":0.7})", false}, milliseconds(700)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeWebhook hook;
        hook.script({c.limited, {}});
        WebhookNotifier notifier(quick(), {}, true);
        ASSERT_TRUE(notifier.configure(everything(hook.url())).has_value());
        for (int i = 0; i < 3; ++i) notifier.post(joined(i));

        const auto hits = hook.waitForHits(4);
        ASSERT_EQ(hits.size(), 4u);
        const std::vector<std::string> want = {notificationText(joined(0)), notificationText(joined(0)),
                                               notificationText(joined(1)), notificationText(joined(2))};
        EXPECT_EQ(hook.contents(), want);
        EXPECT_GE(hits[1].at - hits[0].at, c.wait);
        // The upper bound allows 1.5 s past the requested wait for thread and timer delays.
        EXPECT_LT(hits[1].at - hits[0].at, c.wait + milliseconds(1500));
        EXPECT_TRUE(eventually([&] { return notifier.counts().sent == 3; }));
        EXPECT_EQ(notifier.counts().failed, 0u);
    }
}

TEST(WebhookNotifier, WaitsWhenTheWebhookSaysItsBucketIsEmpty) {
    FakeWebhook hook;
    // The first success reports no requests left and a 0.5 s reset, so the next send waits that
    // long. The second reports four left, so the third send goes out without waiting.
    hook.script({{204, {{"X-RateLimit-Remaining", "0"}, {"X-RateLimit-Reset-After", "0.5"}}, "", false},
                 {204, {{"X-RateLimit-Remaining", "4"}, {"X-RateLimit-Reset-After", "5"}}, "", false}});
    WebhookNotifier notifier(quick(), {}, true);
    ASSERT_TRUE(notifier.configure(everything(hook.url())).has_value());
    for (int i = 0; i < 3; ++i) notifier.post(joined(i));

    const auto hits = hook.waitForHits(3);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_GE(hits[1].at - hits[0].at, milliseconds(500));
    EXPECT_LT(hits[2].at - hits[1].at, milliseconds(400));  // a bucket with room left asks for no wait
    EXPECT_TRUE(eventually([&] { return notifier.counts().sent == 3; }));
}

TEST(WebhookNotifier, RetriesServerErrorsThenGivesUpWithAMaskedReason) {
    FakeWebhook hook;
    // 503 and 502 are retried after 50 ms and then at least 100 ms. The third try succeeds,
    // counting one sent and no failures.
    hook.script({{503, {}, "", false}, {502, {}, "", false}, {204, {}, "", false}});
    Recorded log;
    WebhookNotifier notifier(quick(), log.reporter(), true);
    ASSERT_TRUE(notifier.configure(everything(hook.url())).has_value());
    notifier.post(joined(1));
    const auto hits = hook.waitForHits(3);
    ASSERT_EQ(hits.size(), 3u);
    EXPECT_GE(hits[1].at - hits[0].at, milliseconds(50));
    EXPECT_GE(hits[2].at - hits[1].at, milliseconds(100));  // the wait doubles
    EXPECT_TRUE(eventually([&] { return notifier.counts().sent == 1; }));

    // A deleted webhook is not asked again; a later message still goes.
    FakeWebhook deleted;
    // A 404 is not retried: one request, one failure, and lastError names the status.
    deleted.script({{404, {}, R"({"message":"Unknown Webhook"})", false}});
    ASSERT_TRUE(notifier.configure(everything(deleted.url())).has_value());
    notifier.post(joined(2));
    ASSERT_TRUE(eventually([&] { return notifier.counts().failed == 1; }));
    EXPECT_EQ(deleted.contents().size(), 1u);
    EXPECT_NE(notifier.lastError().find("404"), std::string::npos) << notifier.lastError();

    // Nothing listening: every try fails, the reason names no secret.
    const std::string unreachable =
        "http://127.0.0.1:" + std::to_string(test::unusedPort()) + "/api/webhooks/42/SECRETtokenSECRETtoken";
    // With nothing listening, the reporter has two lines: the 404 and this failure. Both must show
    // the path with the id and all but the last four token characters replaced, and the last line
    // becomes lastError.
    ASSERT_TRUE(notifier.configure(everything(unreachable)).has_value());
    notifier.post(joined(3));
    ASSERT_TRUE(eventually([&] { return notifier.counts().failed == 2; }));
    const auto lines = log.all();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& line : lines) {
        EXPECT_EQ(line.find("SECRET"), std::string::npos) << line;
        EXPECT_NE(line.find("/api/webhooks/…/oken"), std::string::npos) << line;
    }
    EXPECT_NE(lines[1].find("연결할 수 없습니다"), std::string::npos) << lines[1];
    EXPECT_EQ(notifier.lastError(), lines[1]);

    // A later success clears lastError.
    ASSERT_TRUE(notifier.configure(everything(hook.url())).has_value());
    notifier.post(joined(4));
    EXPECT_TRUE(eventually([&] { return notifier.counts().sent == 2; }));
    EXPECT_EQ(notifier.lastError(), "");
}

// While the first request hangs, each post must return within 50 ms, so posting only queues the
// message. The hung try times out after the 400 ms exchange limit and is made again, giving five
// hits, with joined(0) twice and joined(3) last.
TEST(WebhookNotifier, AHangingWebhookNeverHoldsThePoster) {
    FakeWebhook hook;
    hook.script({{204, {}, "", true}, {}});
    WebhookNotifier notifier(quick(), {}, true);
    ASSERT_TRUE(notifier.configure(everything(hook.url())).has_value());

    notifier.post(joined(0));
    ASSERT_EQ(hook.waitForHits(1).size(), 1u);  // in flight, hanging
    milliseconds slowest{0};
    for (int i = 1; i <= 3; ++i) {
        const auto before = Clock::now();
        notifier.post(joined(i));
        slowest = std::max(slowest, std::chrono::duration_cast<milliseconds>(Clock::now() - before));
    }
    EXPECT_LT(slowest, milliseconds(50));

    // The hung try times out and is made again; the rest follow in order.
    const auto hits = hook.waitForHits(5);
    ASSERT_EQ(hits.size(), 5u);
    EXPECT_GE(hits[1].at - hits[0].at, milliseconds(400));
    const auto contents = hook.contents();
    EXPECT_EQ(contents[1], notificationText(joined(0)));
    EXPECT_EQ(contents[4], notificationText(joined(3)));
}

// The first message is stuck in a 10 s exchange and capacity is 3, so of joined(1) to joined(7)
// only the last three stay queued and four are counted as dropped. After release the hook gets 0,
// 5, 6 and 7 in order, and the reporter line gives the count of four.
TEST(WebhookNotifier, AFullQueueDropsItsOldestMessages) {
    FakeWebhook hook;
    hook.script({{204, {}, "", true}, {}});
    WebhookTimings t = quick();
    t.exchange = milliseconds(10000);
    t.capacity = 3;
    Recorded log;
    WebhookNotifier notifier(t, log.reporter(), true);
    ASSERT_TRUE(notifier.configure(everything(hook.url())).has_value());

    notifier.post(joined(0));
    ASSERT_EQ(hook.waitForHits(1).size(), 1u);
    for (int i = 1; i <= 7; ++i) notifier.post(joined(i));
    EXPECT_EQ(notifier.counts().dropped, 4u);
    hook.release();

    hook.waitForHits(4);
    const std::vector<std::string> want = {notificationText(joined(0)), notificationText(joined(5)),
                                           notificationText(joined(6)), notificationText(joined(7))};
    EXPECT_EQ(hook.contents(), want);
    ASSERT_TRUE(eventually([&] { return !log.all().empty(); }));
    EXPECT_NE(log.all()[0].find("4개"), std::string::npos) << log.all()[0];
}

// Destroying the notifier while a request is held for up to 30 s must finish within 2.5 s, and the
// queued second message is never sent.
TEST(WebhookNotifier, EndsPromptlyWithARequestHanging) {
    FakeWebhook hook;
    hook.script({{204, {}, "", true}});
    WebhookTimings t = quick();
    t.exchange = milliseconds(30000);
    auto notifier = std::make_unique<WebhookNotifier>(t, WebhookNotifier::Reporter{}, true);
    ASSERT_TRUE(notifier->configure(everything(hook.url())).has_value());
    notifier->post(joined(0));
    notifier->post(joined(1));
    ASSERT_EQ(hook.waitForHits(1).size(), 1u);

    const auto before = Clock::now();
    notifier.reset();
    EXPECT_LT(Clock::now() - before, milliseconds(2500));
    EXPECT_EQ(hook.contents().size(), 1u);
}

}  // namespace
}  // namespace bv
