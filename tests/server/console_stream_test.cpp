// GET /api/servers/{id}/console against a live API server on loopback.
#include "server/console_stream.h"

#include <gtest/gtest.h>

#include <thread>

#include "api/http_server.h"
#include "core/json_text.h"
#include "server/server.h"
#include "tests/fakes/raw_http.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using nlohmann::json;

// Every request passes this token as the t query parameter.
constexpr const char* kToken = "tok";

// Only the id matters for routing, because the console path uses "s1".
ServerConfig config() {
    ServerConfig c;
    c.id = "s1";
    c.type = "paper";
    c.dir = "servers/s1";
    return c;
}

class ConsoleStream : public ::testing::Test {
protected:
    // The console route as the program has it, plus one with shorter timings.
    void SetUp() override {
        // The real handler with its normal timings.
        router.add("GET", "/api/servers/{id}/console",
                   [this](const httplib::Request& req, httplib::Response& res, const PathParams&) {
                       getServerConsole(req, res, server);
                   },
                   RouteKind::eventStream);
        router.add("GET", "/api/fast-console", [this](const httplib::Request&, httplib::Response& res,
                                                      const PathParams&) {
            // The same stream with 80 ms batches of at most 200 lines and a 100 ms ping, so quiet
            // and stalled cases finish quickly.
            serveConsole(server.console(), res, {.batchEvery = 80ms, .batchMax = 200, .sse = {.ping = 100ms}});
        }, RouteKind::eventStream);
        ApiServerOptions options;
        options.keepAliveTimeout = 1s;
        api = std::make_unique<ApiServer>(kToken, router, options);
        // A failed bind yields port 0, and the assertion stops SetUp.
        port = api->bind().value_or(0);
        ASSERT_GT(port, 0);
        ASSERT_TRUE(api->start());
    }
    void TearDown() override { api->stop(); }

    // The request is sent here, and the caller decides how long to read.
    std::unique_ptr<test::RawHttp> open(const std::string& path = "/api/servers/s1/console") {
        auto conn = std::make_unique<test::RawHttp>(port);
        EXPECT_TRUE(conn->send(test::rawRequest("GET", path + "?t=" + kToken, "127.0.0.1:" + std::to_string(port))));
        return conn;
    }
    // The body is de-chunked, and only chunks that arrived whole are returned.
    static std::vector<std::string> chunks(const test::RawHttp& conn) {
        return test::completeChunks(test::bodyOf(conn.received()));
    }
    // The data of every "lines" event so far, in order.
    static std::vector<json> batches(const test::RawHttp& conn) {
        std::vector<json> out;
        for (const auto& c : chunks(conn)) {
            constexpr std::string_view kHead = "event: lines\ndata: ";
            if (!c.starts_with(kHead)) continue;
            EXPECT_TRUE(c.ends_with("\n\n")) << c;
            out.push_back(json::parse(c.substr(kHead.size())));
        }
        return out;
    }
    static size_t lineCount(const test::RawHttp& conn) {
        size_t n = 0;
        for (const auto& b : batches(conn)) n += b.size();
        return n;
    }
    // Polls every 5 ms, because a sent request is not yet a subscription and lines added before it
    // would go only to the backlog.
    bool awaitSubscribers(size_t n, std::chrono::milliseconds timeout = 5s) {
        const auto deadline = Clock::now() + timeout;
        while (server.console().subscriberCount() != n)
            if (Clock::now() > deadline) return false;
            else std::this_thread::sleep_for(5ms);
        return true;
    }

    test::TestServerHost host;
    // The routes stream this server's console, so tests drive it through server.console().
    Server server{host, config()};
    Router router;
    std::unique_ptr<ApiServer> api;
    int port = 0;
};

// The console's own encoder must give byte for byte the text the general encoder makes from toJSON
// of each line, for control characters, quotes, HTML, invalid UTF-8 and an embedded NUL.
TEST(ConsoleLinesJSON, SameTextAsTheGeneralEncoder) {
    std::string controls;
    // Builds bytes 1 to 0x1f; byte 0 is covered by the string with the embedded NUL.
    for (char c = 1; c < 0x20; ++c) controls += c;
    const std::vector<std::string> texts = {
        "", "plain [12:00:00 INFO]: Done", "quote \" back\\slash /", "<script>&amp;</script>", controls + "\x7f",
        "한글 <b> \"x\"", "bad \xff\xfe utf-8 <", std::string("nul \0 inside", 13),
    };
    std::vector<ConsoleLine> lines;
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    int64_t seq = 1;
    for (const auto& text : texts) {
        // Odd sequence numbers get "out" and even ones "sys", so both kinds are encoded.
        lines.push_back({seq, 1700000000000 + seq, seq % 2 ? "out" : "sys", text});
        expected.push_back(toJSON(lines.back()));
        ++seq;
    }
    EXPECT_EQ(consoleLinesJSON(lines), encodeJSON(expected));
    EXPECT_EQ(consoleLinesJSON({}), "[]");
}

TEST_F(ConsoleStream, EmptyBufferGivesANullBacklog) {
    auto conn = open();
    ASSERT_TRUE(conn->readUntil([](const std::string& s) { return test::completeChunks(test::bodyOf(s)).size() >= 1; },
                                5s))
        << conn->received();
    // Takes the headers up to the blank line, keeping the last header's CRLF (the +2) so every
    // header can be matched with its CRLF.
    const std::string head = conn->received().substr(0, conn->received().find("\r\n\r\n") + 2);
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 OK\r\n")) << head;
    EXPECT_NE(head.find("Content-Type: text/event-stream\r\n"), std::string::npos) << head;
    EXPECT_NE(head.find("Cache-Control: no-store\r\n"), std::string::npos) << head;
    const auto all = chunks(*conn);
    // An empty buffer gives a null backlog, not an empty array, after the retry field.
    EXPECT_EQ(all[0], "retry: 2000\nevent: backlog\ndata: null\n\n");
    // Reading 200 ms more brings nothing, since the normal route does not ping within that time.
    conn->readFor(200ms);
    EXPECT_EQ(chunks(*conn).size(), 1u) << "nothing more while nothing is added";
}

TEST_F(ConsoleStream, BacklogThenNewLinesInBatches) {
    server.console().add("out", "<first>");
    server.console().add("sys", "서버를 시작합니다");
    server.console().clear();
    server.console().add("err", "a & b");
    auto conn = open();
    ASSERT_TRUE(awaitSubscribers(1));
    ASSERT_TRUE(conn->readUntil([](const std::string& s) { return test::completeChunks(test::bodyOf(s)).size() >= 1; },
                                5s));
    const std::string backlog = chunks(*conn)[0];
    const ConsoleLine kept = server.console().lines().at(0);
    // The time comes from the stored line because it is wall-clock time taken at add.
    EXPECT_EQ(backlog, fmt::format("retry: 2000\nevent: backlog\ndata: [{{\"seq\":3,\"t\":{},\"k\":\"err\",\"s\":\"a \\u0026 b\"}}]\n\n",
                                   kept.t));

    server.console().add("out", "four");
    server.console().add("cmd", "list");
    ASSERT_TRUE(conn->readUntil([](const std::string& s) { return s.find("\"list\"") != std::string::npos; }, 5s));
    std::vector<int64_t> seqs;
    for (const auto& batch : batches(*conn))
        for (const auto& line : batch) seqs.push_back(line["seq"]);
    // Live lines continue from 4, so seq 3, already sent in the backlog, is not repeated.
    EXPECT_EQ(seqs, (std::vector<int64_t>{4, 5}));
}

// With 1000 lines and at most 200 per event there are at least 5 events; the upper bound of 10
// shows the lines are batched.
TEST_F(ConsoleStream, BurstGoesOutInBatchesOfAtMost200) {
    auto conn = open();
    ASSERT_TRUE(awaitSubscribers(1));
    constexpr int kBurst = 1000;  // within the queue's room, so nothing is dropped
    for (int i = 1; i <= kBurst; ++i) server.console().add("out", "burst " + std::to_string(i));
    ASSERT_TRUE(conn->readUntil([&](const std::string&) { return lineCount(*conn) >= kBurst; }, 5s))
        << lineCount(*conn);
    const auto all = batches(*conn);
    int64_t next = 1;
    for (const auto& batch : all) {
        EXPECT_LE(batch.size(), 200u);
        // Sequence numbers run on without a gap across batch boundaries.
        for (const auto& line : batch) EXPECT_EQ(line["seq"], next++);
    }
    EXPECT_LE(all.size(), 10u) << "a burst is a few large events, not one per line";
    EXPECT_GE(all.size(), 5u);
}

TEST_F(ConsoleStream, PingsWhileQuiet) {
    auto conn = open("/api/fast-console");
    ASSERT_TRUE(conn->readUntil([](const std::string& s) { return s.find(": ping\n\n") != std::string::npos; }, 5s));
    // Pings come only after the backlog event, which stays the first chunk.
    EXPECT_EQ(chunks(*conn)[0], "retry: 2000\nevent: backlog\ndata: null\n\n");
}

TEST_F(ConsoleStream, AViewerThatNeverReadsNeverHoldsUpTheConsole) {
    auto stalled = open();
    auto reader = open("/api/fast-console");  // its pings notice the client leaving
    ASSERT_TRUE(awaitSubscribers(2));
    const std::string text(1024, 'x');
    const auto start = Clock::now();
    // The adds must finish within 5 seconds although one viewer reads nothing.
    for (int i = 0; i < 40000; ++i) server.console().add("out", text);  // 40 MB: far more than socket buffers
    EXPECT_LT(Clock::now() - start, 5s);

    // More than 200 KiB reaching the reading viewer shows its stream keeps flowing beside the
    // stalled one.
    ASSERT_TRUE(reader->readUntil([&](const std::string& s) { return s.size() > 1024 * 200; }, 5s));
    stalled->close();
    // Closing the stalled client must, in time, remove its subscription.
    EXPECT_TRUE(awaitSubscribers(1)) << "the stalled viewer's stream ends once its client is gone";
    reader->close();
    EXPECT_TRUE(awaitSubscribers(0)) << "leaving unsubscribes";
}

}  // namespace
}  // namespace bv
