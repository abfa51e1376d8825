/*
 * Tests the Hub fan-out. publish encodes each payload once and pushes a hubMsg holding the shared
 * bytes onto every subscribed HubQueue, which readers empty with tryPop or a timed pop. The tests
 * pin the encoding: markup escaped, json keys sorted, ordered_json order kept and broken UTF-8
 * replaced. They also cover the per-queue capacity, which drops new events when full, delivery
 * after unsubscribe, and order under concurrent publishers and subscribers.
 */
#include "core/hub.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace bv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

// Pops without waiting until the queue is empty, keeping queue order.
std::vector<hubMsg> drain(HubQueue& q) {
    std::vector<hubMsg> out;
    hubMsg m;
    while (q.tryPop(m)) out.push_back(m);
    return out;
}

TEST(Hub, EncodesOnceAndSharesTheBytesWithEverySubscriber) {
    Hub hub;
    auto a = hub.subscribe();
    auto b = hub.subscribe();
    EXPECT_EQ(hub.subscriberCount(), 2u);

    hub.publish("toast", json{{"type", "ok"}, {"text", "<백업 완료>"}});
    hub.publish("server", ordered_json{{"id", "s1"}, {"name", "A"}});

    auto gotA = drain(*a);
    auto gotB = drain(*b);
    ASSERT_EQ(gotA.size(), 2u);
    ASSERT_EQ(gotB.size(), 2u);
    EXPECT_EQ(gotA[0].event, "toast");
    EXPECT_EQ(*gotA[0].data, R"({"text":"\u003c백업 완료\u003e","type":"ok"})");
    EXPECT_EQ(gotA[1].event, "server");
    EXPECT_EQ(*gotA[1].data, R"({"id":"s1","name":"A"})") << "ordered records keep their order";
    // Equal pointers mean the encoded text is one buffer shared by both queues.
    EXPECT_EQ(gotA[0].data.get(), gotB[0].data.get()) << "one encoding, shared";
}

TEST(Hub, NullPayloadIsSentAsNull) {
    Hub hub;
    auto q = hub.subscribe();
    hub.publish("servers", json(nullptr));
    auto got = drain(*q);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(*got[0].data, "null");
}

// A path on disk may hold any bytes; one bad byte must not cost the event.
TEST(Hub, BrokenUtf8IsReplacedNotDropped) {
    Hub hub;
    auto q = hub.subscribe();
    hub.publish("server", ordered_json{{"id", "s1"}, {"path", "/srv/\xff\xfe월드\xc3"}});
    hub.publish("toast", json{{"k\x80", "<x>"}});
    auto got = drain(*q);
    ASSERT_EQ(got.size(), 2u);
    // \xff, \xfe and the trailing lone \xc3 each become EF BF BD (U+FFFD), while the valid Korean
    // stays as it was.
    EXPECT_EQ(*got[0].data, "{\"id\":\"s1\",\"path\":\"/srv/\xEF\xBF\xBD\xEF\xBF\xBD월드\xEF\xBF\xBD\"}");
    EXPECT_EQ(*got[1].data, "{\"k\xEF\xBF\xBD\":\"\\u003cx\\u003e\"}") << "keys too";
}

TEST(Hub, StalledSubscriberKeepsTheFirst256WhileOthersGetEverything) {
    Hub hub;
    auto stalled = hub.subscribe();
    auto reader = hub.subscribe();
    std::vector<int> seen;
    // The reader is drained after every publish so it never fills; the stalled queue is not read
    // until the loop ends.
    for (int i = 0; i < 300; ++i) {
        hub.publish("server", json{{"n", i}});
        for (auto& m : drain(*reader)) seen.push_back(json::parse(*m.data)["n"].get<int>());
    }
    ASSERT_EQ(seen.size(), 300u);
    for (int i = 0; i < 300; ++i) ASSERT_EQ(seen[static_cast<size_t>(i)], i);

    auto kept = drain(*stalled);
    // Keeping events 0 to 255 shows a full queue drops the newest events, here 256 to 299, and
    // keeps the oldest.
    ASSERT_EQ(kept.size(), HubQueue::kCapacity);
    EXPECT_EQ(json::parse(*kept.front().data)["n"], 0);
    EXPECT_EQ(json::parse(*kept.back().data)["n"], 255);

    // Once there is room again it receives new events.
    hub.publish("server", json{{"n", 300}});
    auto after = drain(*stalled);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(json::parse(*after[0].data)["n"], 300);
}

TEST(Hub, NothingArrivesAfterUnsubscribe) {
    Hub hub;
    auto q = hub.subscribe();
    hub.publish("tunnel", json{{"a", 1}});
    hub.unsubscribe(q);
    EXPECT_EQ(hub.subscriberCount(), 0u);
    hub.publish("tunnel", json{{"a", 2}});
    // The test still holds the queue pointer, so what was queued can be drained after the hub has
    // let it go.
    auto got = drain(*q);
    ASSERT_EQ(got.size(), 1u) << "what was queued before stays, nothing new";
    EXPECT_EQ(*got[0].data, R"({"a":1})");
}

TEST(Hub, PublishWithoutSubscribersReachesNoLaterSubscriber) {
    Hub hub;
    // A publication with no subscribers is not buffered for anyone who subscribes later.
    hub.publish("servers", json::array());
    auto q = hub.subscribe();
    EXPECT_EQ(q->size(), 0u);
}

TEST(Hub, PopWaitsForAPublicationAndTimesOut) {
    Hub hub;
    auto q = hub.subscribe();
    hubMsg m;
    auto start = std::chrono::steady_clock::now();
    // On an empty queue, pop blocks for the whole timeout before returning false.
    EXPECT_FALSE(q->pop(m, 30ms));
    EXPECT_GE(std::chrono::steady_clock::now() - start, 30ms);

    // The 20 ms delay makes pop already be waiting when the event arrives.
    std::jthread publisher([&] {
        std::this_thread::sleep_for(20ms);
        hub.publish("backups", json{{"id", "x"}});
    });
    ASSERT_TRUE(q->pop(m, 5s));
    EXPECT_EQ(m.event, "backups");
}

// Subscribing and leaving while others publish never fails, and every
// publication keeps the same order for every subscriber that sees it.
TEST(Hub, ConcurrentPublishersAndChurningSubscribers) {
    Hub hub;
    auto steady = hub.subscribe();
    std::atomic<bool> done{false};
    // Keeps adding and removing a subscriber while the publishers run.
    std::jthread churn([&] {
        while (!done) hub.unsubscribe(hub.subscribe());
    });
    std::vector<std::jthread> publishers;
    for (int p = 0; p < 2; ++p)
        publishers.emplace_back([&hub, p] {
            for (int i = 0; i < 100; ++i) hub.publish("server", json{{"p", p}, {"i", i}});
        });
    std::vector<int> last(2, -1);
    size_t received = 0;
    // 200 is 2 publishers × 100 events; each pop is bounded by 5 s so a lost event fails instead
    // of hanging.
    while (received < 200) {
        hubMsg m;
        ASSERT_TRUE(steady->pop(m, 5s));
        auto v = json::parse(*m.data);
        int p = v["p"], i = v["i"];
        // Order is checked only within one publisher; the two streams may interleave freely.
        EXPECT_GT(i, last[static_cast<size_t>(p)]) << "per-publisher order is kept";
        last[static_cast<size_t>(p)] = i;
        ++received;
    }
    // The jthreads join when destroyed at scope end, so churn must be told to stop first or its
    // join would never return.
    done = true;
}

}  // namespace
}  // namespace bv
