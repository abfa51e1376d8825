/*
 * Exercises the server-sent-events stream end to end over real sockets. The fixture binds an
 * ApiServer on a free port with an event-stream route backed by the Hub and a plain ping route;
 * raw connections then read the chunked response. Tests check the response head and opening retry
 * line, that each published event reaches every subscriber in order, that pings keep their own
 * timer, and that a closed client is unsubscribed. They also check that hundreds of unread streams
 * neither slow other requests nor stall stop(), and that a custom SseSource can end its stream.
 * The hub's subscriber count tells tests when streams are live or gone.
 */
#include "api/sse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/http_server.h"
#include "core/hub.h"
#include "tests/fakes/raw_http.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;
using nlohmann::ordered_json;

constexpr const char* kToken = "tok";

class EventStreamTest : public ::testing::Test {
protected:
    // Routes must be on the router before the ApiServer is built from it. bind() yields the chosen
    // port; value_or(0) turns a failed bind into 0, which the assertion then catches.
    void startServer(SseTimings timings = {}) {
        router.add(
            "GET", "/api/events",
            [this, timings](const httplib::Request&, httplib::Response& res, const PathParams&) {
                serveEvents(hub, res, timings);
            },
            RouteKind::eventStream);
        router.add("GET", "/api/ping", [](const httplib::Request&, httplib::Response& res, const PathParams&) {
            res.set_content("pong", "text/plain");
        });
        ApiServerOptions options;
        options.keepAliveTimeout = 1s;
        server = std::make_unique<ApiServer>(kToken, router, options);
        port = server->bind().value_or(0);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(server->start());
    }

    // Opens /api/events the way the page does (token in the query).
    std::unique_ptr<test::RawHttp> openStream() {
        // The Host header names the loopback address with the chosen port.
        auto conn = std::make_unique<test::RawHttp>(port);
        EXPECT_TRUE(conn->send(test::rawRequest("GET", std::string("/api/events?t=") + kToken,
                                                "127.0.0.1:" + std::to_string(port))));
        return conn;
    }

    // Drops the response head and splits the chunked body into complete chunk payloads, so a
    // partly received chunk is not counted.
    static std::vector<std::string> chunks(const test::RawHttp& conn) {
        return test::completeChunks(test::bodyOf(conn.received()));
    }

    // Waits until the stream has delivered `n` chunks.
    static bool awaitChunks(test::RawHttp& conn, size_t n, std::chrono::milliseconds timeout = 5s) {
        return conn.readUntil(
            [n](const std::string& s) { return test::completeChunks(test::bodyOf(s)).size() >= n; }, timeout);
    }

    // Polls every 5 ms for an exact count, which lets it wait either for new subscriptions or for
    // all of them to drop to zero.
    bool awaitSubscribers(size_t n, std::chrono::milliseconds timeout = 5s) {
        auto deadline = Clock::now() + timeout;
        while (hub.subscriberCount() != n) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    Hub hub;
    Router router;
    std::unique_ptr<ApiServer> server;
    int port = 0;
};

TEST_F(EventStreamTest, RetryLineFirstThenEventsAsTheyArePublished) {
    startServer();
    auto conn = openStream();
    ASSERT_TRUE(awaitChunks(*conn, 1)) << conn->received();
    const std::string head = conn->received().substr(0, conn->received().find("\r\n\r\n"));
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    // head ends without its final CRLF after the substr, so one is appended to let the last header
    // line match as well.
    for (const char* h : {"Content-Type: text/event-stream\r\n", "Cache-Control: no-store\r\n",
                          "X-Accel-Buffering: no\r\n", "Transfer-Encoding: chunked\r\n"})
        EXPECT_NE((head + "\r\n").find(h), std::string::npos) << h;
    EXPECT_EQ(head.find("Content-Encoding"), std::string::npos);
    // The first chunk must be exactly the retry line. Its size is 0xd, or 13: the 11 characters of
    // "retry: 2000" plus two newlines.
    EXPECT_EQ(test::bodyOf(conn->received()), "d\r\nretry: 2000\n\n\r\n") << "exactly the retry line, alone";

    // Reads for 300 ms under the default timings, then counts again to show the stream sends
    // nothing on its own before a publish.
    conn->readFor(300ms);
    EXPECT_EQ(chunks(*conn).size(), 1u) << "nothing until something is published";

    hub.publish("server", ordered_json{{"id", "s1"}, {"name", "<마을>"}});
    ASSERT_TRUE(awaitChunks(*conn, 2));
    EXPECT_EQ(chunks(*conn)[1], "event: server\ndata: {\"id\":\"s1\",\"name\":\"\\u003c마을\\u003e\"}\n\n");
}

TEST_F(EventStreamTest, EverySubscriberReceivesEveryEvent) {
    startServer();
    auto a = openStream();
    auto b = openStream();
    // Waits until both streams are on the hub, so all five events are published after each stream
    // has subscribed.
    ASSERT_TRUE(awaitSubscribers(2));
    for (int i = 0; i < 5; ++i) hub.publish("toast", json{{"text", i}, {"type", "ok"}});
    for (auto* conn : {a.get(), b.get()}) {
        // Waiting for the last event's text is enough because events must arrive in publish order.
        // Keys come out sorted, so text appears before type.
        ASSERT_TRUE(conn->readUntil(
            [](const std::string& s) { return s.find("\"text\":4") != std::string::npos; }, 5s));
        std::string events;
        for (const auto& c : chunks(*conn)) events += c;
        std::string expected = "retry: 2000\n\n";
        for (int i = 0; i < 5; ++i)
            expected += fmt::format("event: toast\ndata: {{\"text\":{},\"type\":\"ok\"}}\n\n", i);
        EXPECT_EQ(events, expected);
    }
}

TEST_F(EventStreamTest, PingsOnTheTickerWithoutRegardToTraffic) {
    // A wake far above the ping lets the timing bounds show that pings follow their own schedule.
    // The 100 ms lower bound leaves slack below the 150 ms interval.
    startServer({.ping = 150ms, .wake = 1s});
    auto conn = openStream();
    ASSERT_TRUE(awaitChunks(*conn, 1));
    auto opened = Clock::now();
    hub.publish("backups", json{{"id", "a"}});
    ASSERT_TRUE(conn->readUntil(
        [](const std::string& s) { return s.find(": ping\n\n") != std::string::npos; }, 3s));
    EXPECT_GE(Clock::now() - opened, 100ms);
    EXPECT_LT(Clock::now() - opened, 1s) << "a wait on the queue does not delay the ping";
    auto all = chunks(*conn);
    ASSERT_GE(all.size(), 3u);
    // The published event goes out first, then the ping follows as its own chunk. The ping is an
    // SSE comment line, which starts with a colon and is ignored by clients.
    EXPECT_EQ(all[1], "event: backups\ndata: {\"id\":\"a\"}\n\n");
    EXPECT_EQ(all[2], ": ping\n\n");
}

TEST_F(EventStreamTest, ClientLeavingUnsubscribes) {
    // With 50 ms pings, the 3 s wait leaves room for many writes after the close.
    startServer({.ping = 50ms, .wake = 1s});
    auto conn = openStream();
    ASSERT_TRUE(awaitSubscribers(1));
    ASSERT_TRUE(awaitChunks(*conn, 1));
    conn->close();
    EXPECT_TRUE(awaitSubscribers(0, 3s)) << "the next ping's failed write ends the stream";
}

TEST_F(EventStreamTest, UnreadStreamsDoNotHoldUpOtherRequestsOrStop) {
    startServer();
    // Opens 200 streams that are never read, then publishes 50 events to each, so server-side
    // writes to them can back up. The ping requests must still each answer within 500 ms.
    constexpr int kStreams = 200;
    std::vector<std::unique_ptr<test::RawHttp>> streams;
    for (int i = 0; i < kStreams; ++i) {
        streams.push_back(openStream());
        ASSERT_TRUE(streams.back()->connected()) << i;
    }
    ASSERT_TRUE(awaitSubscribers(kStreams, 10s)) << hub.subscriberCount();
    for (int i = 0; i < 50; ++i) hub.publish("server", json{{"n", i}});

    httplib::Client cli("127.0.0.1", port);
    cli.set_read_timeout(5s);
    for (int i = 0; i < 5; ++i) {
        auto start = Clock::now();
        // This client sends the token in the X-Token header rather than the query, with a
        // localhost Host header.
        auto res = cli.Get("/api/ping", {{"Host", "localhost:" + std::to_string(port)}, {"X-Token", kToken}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body, "pong");
        EXPECT_LT(Clock::now() - start, 500ms);
    }

    // stop() has to end all 200 streams within the bound, and afterwards the hub must hold no
    // subscriber.
    auto start = Clock::now();
    server->stop();
    EXPECT_LT(Clock::now() - start, 2500ms) << "streams notice the stop within a second";
    EXPECT_EQ(hub.subscriberCount(), 0u);
}

// The console stream will bring its own source; the plumbing does not care.
TEST_F(EventStreamTest, CustomSourceEndsTheStreamWhenItSaysSo) {
    // Countdown emits events named line with data 3, 2 and 1, then returns false from pump. The
    // test expects that to end the response and close the connection. The destructor sets the flag
    // once the stream has released its source.
    struct Countdown : SseSource {
        int left = 3;
        std::atomic<bool>* destroyed;
        explicit Countdown(std::atomic<bool>* d) : destroyed(d) {}
        ~Countdown() override { *destroyed = true; }
        // The duration argument goes unused here. out.write's result is returned as is, so a
        // failed write also ends the stream.
        bool pump(SseWriter& out, std::chrono::milliseconds) override {
            if (left == 0) return false;
            std::string text;
            appendSseEvent(text, "line", std::to_string(left--));
            return out.write(text);
        }
    };
    std::atomic<bool> destroyed{false};
    router.add(
        "GET", "/api/countdown",
        [&destroyed](const httplib::Request&, httplib::Response& res, const PathParams&) {
            // startEventStream takes shared ownership of the source, so the destroyed flag can
            // only turn true once the server drops its last reference.
            startEventStream(res, std::make_shared<Countdown>(&destroyed));
        },
        RouteKind::eventStream);
    startServer();
    test::RawHttp conn(port);
    ASSERT_TRUE(conn.send(test::rawRequest("GET", std::string("/api/countdown?t=") + kToken,
                                           "localhost:" + std::to_string(port))));
    // Reads for up to 3 s; peerClosed then confirms the server hung up rather than the read simply
    // running out of time.
    conn.readFor(3s);
    ASSERT_TRUE(conn.peerClosed());
    auto all = chunks(conn);
    // Four chunks: the retry line, then data 3, 2 and 1, so the last one is at index 3.
    ASSERT_EQ(all.size(), 4u) << conn.received();
    EXPECT_EQ(all[3], "event: line\ndata: 1\n\n");
    EXPECT_TRUE(destroyed);
}

}  // namespace
}  // namespace bv
