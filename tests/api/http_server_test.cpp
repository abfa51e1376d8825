/*
 * Drives a real ApiServer on a loopback port, through httplib clients and through raw sockets from
 * test::RawHttp. The fixture registers a few routes on a Router, then builds the server with the
 * run token and binds and starts it; tests that need other limits call startWith again, which
 * replaces the server. The cases cover host and token checks, router errors, body and header
 * limits, uploads, connection limits and slow clients, stopping, the one-time code exchange, and
 * the order of bind and start. Many assertions rest on wall-clock timing with margins of a few
 * hundred milliseconds.
 */
#include "api/http_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "api/writers.h"
#include "tests/fakes/raw_http.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fixture servers check this token, sent in X-Token or, for stream and picture routes, in ?t=.
constexpr const char* kToken = "run-token-123";

class ApiServerTest : public ::testing::Test {
protected:
    ApiServerTest() {
        router.add("GET", "/api/ping", [](const httplib::Request&, httplib::Response& res, const PathParams&) {
            writeJSON(res, ok());
        });
        // Sends the parsed body back, so the reply shows how the JSON writer encodes it.
        router.add("POST", "/api/echo", [](const httplib::Request& req, httplib::Response& res, const PathParams&) {
            auto body = readBody(req);
            if (!body) return writeErr(res, body.error());
            writeJSON(res, *body);
        });
        // The {id} value reaches the handler percent-decoded, as the 404/405 test shows with a
        // Hangul id.
        router.add("GET", "/api/servers/{id}", [](const httplib::Request&, httplib::Response& res, const PathParams& p) {
            writeJSON(res, nlohmann::json{{"id", p.get("id")}});
        });
        // An upload route gets its body as a stream through the ContentReader instead of a parsed
        // body; this one only counts the bytes.
        router.addUpload("POST", "/api/upload",
                         [](const httplib::Request&, httplib::Response& res, const PathParams&,
                            const httplib::ContentReader& body) {
                             size_t total = 0;
                             body([&](const char*, size_t n) {
                                 total += n;
                                 return true;
                             });
                             writeJSON(res, nlohmann::json{{"bytes", total}});
                         });
        // This handler never reads its body, so the tests can check that the unread bytes do not
        // leak into the next request on the connection.
        router.addUpload("POST", "/api/upload-ignored",
                         [](const httplib::Request&, httplib::Response& res, const PathParams&,
                            const httplib::ContentReader&) { writeJSON(res, ok()); });
        // Event streams and pictures are the only route kinds where a query token is accepted.
        router.add(
            "GET", "/api/stream",
            [](const httplib::Request&, httplib::Response& res, const PathParams&) { writeJSON(res, ok()); },
            RouteKind::eventStream);
        router.add(
            "GET", "/api/picture",
            [](const httplib::Request&, httplib::Response& res, const PathParams&) { writeJSON(res, ok()); },
            RouteKind::picture);
        startWith(testOptions());
    }

    static ApiServerOptions testOptions() {
        ApiServerOptions options;
        // A short keep-alive means idle connections do not outlast a test for long.
        options.keepAliveTimeout = 1s;
        options.webDir.clear();
        return options;
    }

    void startWith(ApiServerOptions options) {
        // The old server is destroyed first, so its port and threads are gone before the new one
        // binds.
        server.reset();
        server = std::make_unique<ApiServer>(kToken, router, options);
        auto bound = server->bind();
        EXPECT_TRUE(bound.has_value());
        port = bound.value_or(0);
        // start reports later errors through this hook, and StopIsPrompt expects hookError to stay
        // empty.
        EXPECT_TRUE(server->start([this](const Error& e) { hookError = e.message(); }));
    }

    // Sets hostHeader as a side effect, and headers() sends that value, so each request must call
    // client() before headers().
    httplib::Client client(std::string host = {}) {
        httplib::Client c("127.0.0.1", port);
        c.set_read_timeout(5s);
        hostHeader = host.empty() ? "127.0.0.1:" + std::to_string(port) : host;
        return c;
    }

    // An empty token leaves out the X-Token header entirely.
    httplib::Headers headers(std::string token = kToken) {
        httplib::Headers h{{"Host", hostHeader}};
        if (!token.empty()) h.emplace("X-Token", token);
        return h;
    }

    Router router;
    std::unique_ptr<ApiServer> server;
    int port = 0;
    std::string hostHeader;
    std::string hookError;
};

TEST_F(ApiServerTest, HostIsCheckedBeforeTheToken) {
    const std::string p = fmt::format(":{}", port);
    // The token may ride in the query only to an event stream or a picture.
    struct Case { std::string host; std::string header; std::string query; int status; std::string body; const char* path = "/api/ping"; };
    const std::string unauthorized = "{\"error\":\"인증 토큰이 없습니다. 프로그램을 다시 열어 주세요\"}\n";
    // Each case gives the Host, the X-Token value, the ?t= value and a path, which is ping when
    // none is named. A 403 always comes back as the plain text "forbidden", whatever the token.
    const Case cases[] = {
        {"localhost" + p, kToken, "", 200, "{\"ok\":true}\n"},
        {"127.0.0.1" + p, "", kToken, 200, "{\"ok\":true}\n", "/api/stream"},
        {"127.0.0.1" + p, "", kToken, 200, "{\"ok\":true}\n", "/api/picture"},
        {"127.0.0.1" + p, "", "wrong", 401, unauthorized, "/api/picture"},
        {"127.0.0.1" + p, "", kToken, 401, unauthorized},
        {"localhost" + p, kToken, "wrong", 200, "{\"ok\":true}\n"},
        {"localhost" + p, "wrong", kToken, 401, unauthorized, "/api/stream"},
        {"localhost" + p, "", "", 401, unauthorized},
        {"[::1]" + p, kToken, "", 403, "forbidden"},
        {"example.com" + p, kToken, "", 403, "forbidden"},
        {"127.0.0.1", kToken, "", 403, "forbidden"},
        {"example.com" + p, "", "", 403, "forbidden"},
    };
    for (const auto& c : cases) {
        auto cli = client(c.host);
        std::string target = c.path;
        if (!c.query.empty()) target += fmt::format("?t={}", c.query);
        auto res = cli.Get(target, headers(c.header));
        ASSERT_TRUE(res) << c.host;
        EXPECT_EQ(res->status, c.status) << c.host << " " << c.header << " " << c.query << " " << c.path;
        EXPECT_EQ(res->body, c.body) << c.host;
    }
}

// Router misses are answered as plain text, and a 405 lists the allowed methods in Allow.
TEST_F(ApiServerTest, RouterAnswers404And405AsPlainText) {
    auto cli = client();
    auto missing = cli.Get("/api/nothing", headers());
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    EXPECT_EQ(missing->get_header_value("Content-Type"), "text/plain; charset=utf-8");

    auto wrongMethod = cli.Post("/api/ping", headers(), "{}", "application/json");
    ASSERT_TRUE(wrongMethod);
    EXPECT_EQ(wrongMethod->status, 405);
    EXPECT_EQ(wrongMethod->get_header_value("Allow"), "GET");

    // The percent-encoded UTF-8 in the path must come back as the single Hangul syllable in the
    // JSON.
    auto detail = cli.Get("/api/servers/%ED%95%9C", headers());
    ASSERT_TRUE(detail);
    EXPECT_EQ(detail->body, "{\"id\":\"한\"}\n");
}

TEST_F(ApiServerTest, BodiesAreReadUpTo4MiB) {
    auto cli = client();
    auto echoed = cli.Post("/api/echo", headers(), R"({"name":"<월드>"} tail)", "application/json");
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->status, 200);
    EXPECT_EQ(echoed->body, "{\"name\":\"\\u003c월드\\u003e\"}\n");

    // 5 MiB of padding exceeds the 4 MiB limit, so readBody refuses it with a 400.
    std::string big = "{\"pad\":\"" + std::string(5 * 1024 * 1024, 'x') + "\"}";
    auto refused = cli.Post("/api/echo", headers(), big, "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 400);
    auto error = nlohmann::json::parse(refused->body)["error"].get<std::string>();
    EXPECT_TRUE(error.starts_with("잘못된 요청: ")) << error;
}

TEST_F(ApiServerTest, UploadRoutesStreamTheBody) {
    auto cli = client();
    // 6 MiB is 6291456 bytes, beyond the JSON limit, and every byte reaches the handler.
    auto res = cli.Post("/api/upload", headers(), std::string(6 * 1024 * 1024, 'z'), "application/octet-stream");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->body, "{\"bytes\":6291456}\n") << "no 4 MiB limit for an upload";
}

// The lengths of the complete responses at the start of `text` (each with a
// Content-Length), as (status, body) pairs.
std::vector<std::pair<int, std::string>> completeResponses(std::string_view text) {
    std::vector<std::pair<int, std::string>> out;
    while (true) {
        size_t headEnd = text.find("\r\n\r\n");
        if (headEnd == std::string_view::npos) break;
        std::string_view head = text.substr(0, headEnd);
        size_t at = head.find("Content-Length: ");
        size_t length = at == std::string_view::npos ? 0 : std::stoul(std::string(head.substr(at + 16)));
        if (text.size() < headEnd + 4 + length) break;
        // Offset 9 skips "HTTP/1.1 " to reach the three-digit status.
        out.emplace_back(std::stoi(std::string(head.substr(9, 3))), std::string(text.substr(headEnd + 4, length)));
        text.remove_prefix(headEnd + 4 + length);
    }
    return out;
}

// A refused request, or a handler that leaves its body unread, must not leave
// the body in the connection to be taken for the next request. Each body here
// is itself a request that would get an answer of its own.
TEST_F(ApiServerTest, UnreadBodiesDoNotSpillIntoTheNextRequest) {
    test::RawHttp conn(port);
    ASSERT_TRUE(conn.connected());
    const std::string host = "localhost:" + std::to_string(port);
    const std::string token = fmt::format("X-Token: {}\r\n", kToken);
    // Each body is a complete GET. If the server took it as the next request it would answer a
    // second time, and the final count would catch that.
    const std::string body = "GET /style.css HTTP/1.1\r\nHost: x\r\n\r\n";
    struct Case { const char* target; std::string host; std::string headers; int status; };
    const Case cases[] = {
        {"/api/nothing", host, token, 404},
        {"/api/upload-ignored", host, token, 200},
        {"/api/echo", host, token, 400},  // the body is read, and it is no JSON
    };
    size_t expected = 0;
    for (const auto& c : cases) {
        // Headers first, body a moment later, so the body is still in the
        // socket (not in the library's read buffer) when the handler runs.
        std::string request = test::rawRequest("POST", c.target, c.host, c.headers, body);
        size_t split = request.size() - body.size();
        ASSERT_TRUE(conn.send(request.substr(0, split)));
        std::this_thread::sleep_for(30ms);
        ASSERT_TRUE(conn.send(request.substr(split)));
        ++expected;
        // Waits for one more complete response than before, so each case must add exactly one.
        ASSERT_TRUE(conn.readUntil([&](const std::string& s) { return completeResponses(s).size() >= expected; }, 5s))
            << c.target << "\n" << conn.received();
        EXPECT_EQ(completeResponses(conn.received()).back().first, c.status) << c.target;
    }
    // A spilled body would be answered within this pause and push the count above expected.
    conn.readFor(200ms);
    EXPECT_EQ(completeResponses(conn.received()).size(), expected) << conn.received();
}

// A caller without the token (or from a foreign host, or posting to a page
// file) is answered at once,
// without waiting for the body it announced, and its connection is closed:
// it cannot hold a place by trickling a long body.
TEST_F(ApiServerTest, RefusedRequestsAreAnsweredWithoutTheirBodyAndClosed) {
    const std::string host = "localhost:" + std::to_string(port);
    struct Case { const char* target; std::string host; std::string headers; int status; };
    const Case cases[] = {
        {"/api/echo", host, "X-Token: wrong\r\n", 401},
        {"/api/upload", host, "", 401},
        {"/api/echo", "evil.example:80", "", 403},
        {"/index.html", host, "", 405},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        test::RawHttp conn(port);
        ASSERT_TRUE(conn.connected());
        // Content-Length promises 4,000,000 bytes but only "{" is sent, so an answer within 2 s
        // shows the server did not wait for the body.
        const std::string head = fmt::format(
            "POST {} HTTP/1.1\r\nHost: {}\r\n{}Content-Type: application/json\r\nContent-Length: 4000000\r\n\r\n",
            c.target, c.host, c.headers);
        const auto sent = Clock::now();
        ASSERT_TRUE(conn.send(head + "{"));
        ASSERT_TRUE(conn.readUntil([](const std::string& s) { return completeResponses(s).size() >= 1; }, 3s))
            << conn.received();
        EXPECT_LT(Clock::now() - sent, 2s);
        EXPECT_EQ(completeResponses(conn.received()).front().first, c.status);
        // The connection must then be closed rather than kept open to read the rest of the body.
        conn.readFor(500ms);
        EXPECT_TRUE(conn.peerClosed()) << conn.received();
    }
}

TEST_F(ApiServerTest, FrontEndFilesNeedNoToken) {
    auto cli = client();
    for (const char* path : {"/", "/app.js", "/style.css", "/icon.png"}) {
        // Only Host is sent, with no token.
        auto res = cli.Get(path, {{"Host", hostHeader}});
        ASSERT_TRUE(res) << path;
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Cache-Control"), "no-store") << path;
        EXPECT_FALSE(res->body.empty()) << path;
    }
    auto js = cli.Get("/app.js", {{"Host", hostHeader}, {"Accept-Encoding", "gzip"}});
    ASSERT_TRUE(js);
    EXPECT_EQ(js->get_header_value("Content-Type"), "text/javascript; charset=utf-8");
    EXPECT_NE(js->body.find("sessionStorage"), std::string::npos);

    auto missing = cli.Get("/missing.js", {{"Host", hostHeader}});
    ASSERT_TRUE(missing);
    EXPECT_EQ(missing->status, 404);
    // A bare /api is neither routed to the API nor served as a file.
    auto apiRoot = cli.Get("/api", {{"Host", hostHeader}});
    ASSERT_TRUE(apiRoot);
    EXPECT_EQ(apiRoot->status, 404) << "only /api/... goes to the API";
}

TEST_F(ApiServerTest, ManyConnectionsAtOnceAreServed) {
    // More simultaneous connections than cpp-httplib's own pool has threads,
    // each held open by a request that has not finished arriving.
    std::vector<std::unique_ptr<test::RawHttp>> held;
    const std::string host = "localhost:" + std::to_string(port);
    // Each of the 20 connections sends a request line and Host but never the blank line, so each
    // stays in the middle of its header.
    for (int i = 0; i < 20; ++i) {
        held.push_back(std::make_unique<test::RawHttp>(port));
        ASSERT_TRUE(held.back()->send("GET /api/ping HTTP/1.1\r\nHost: " + host + "\r\n"));
    }
    auto cli = client();
    auto start = Clock::now();
    auto res = cli.Get("/api/ping", headers());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    // The real request must still be answered within a second, despite the held connections.
    EXPECT_LT(Clock::now() - start, 1s);
}

TEST_F(ApiServerTest, StopIsPromptAndNotAnError) {
    auto cli = client();
    cli.set_keep_alive(true);  // leaves an idle kept-alive connection behind
    ASSERT_TRUE(cli.Get("/api/ping", headers()));
    auto start = Clock::now();
    // Stopping must finish within 2.5 s even with the idle kept-alive connection left open.
    server->stop();
    EXPECT_LT(Clock::now() - start, 2500ms);
    // A second stop is allowed and reports nothing through the hook.
    server->stop();
    EXPECT_EQ(hookError, "");
    EXPECT_FALSE(client().Get("/api/ping", headers())) << "nothing listens any more";
}

// Sends a request's first line now and one more header line every `every`,
// never finishing the header, until the server closes the connection or
// `stop` is set.
void trickle(test::RawHttp& conn, int port, std::chrono::milliseconds every, const std::atomic<bool>& stop) {
    if (!conn.send(fmt::format("GET /api/ping HTTP/1.1\r\nHost: 127.0.0.1:{}\r\n", port))) return;
    while (!stop) {
        // readFor serves as the pause between header lines and also lets a close by the server be
        // noticed.
        conn.readFor(every);
        if (conn.peerClosed() || !conn.send("X-Slow: 1\r\n")) return;
    }
}

TEST_F(ApiServerTest, AHeaderMustArriveWholeWithinTheDeadline) {
    auto options = testOptions();
    // With a 1.5 s deadline and one line every 100 ms the header never completes, so the server
    // must close the connection between 1.4 s and 3 s.
    options.headerDeadline = 1500ms;
    startWith(options);
    test::RawHttp slow(port);
    ASSERT_TRUE(slow.connected());
    std::atomic<bool> stop = false;
    const auto start = Clock::now();
    trickle(slow, port, 100ms, stop);  // returns once the server closes
    const auto took = Clock::now() - start;
    EXPECT_TRUE(slow.peerClosed());
    EXPECT_GE(took, 1400ms);
    EXPECT_LT(took, 3s);
    EXPECT_EQ(slow.received().find("200 OK"), std::string::npos) << slow.received();

    // A kept-alive connection gets a fresh deadline for each request.
    auto cli = client();
    cli.set_keep_alive(true);
    // Three requests 600 ms apart take 1.8 s on one connection, longer than the 1.5 s deadline, so
    // the deadline must restart for each request.
    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(cli.Get("/api/ping", headers())) << i;
        std::this_thread::sleep_for(600ms);
    }
}

// Connections that never finish their header cannot crowd out a real request:
// past the limit the one that has waited longest for its header is closed.
TEST_F(ApiServerTest, TricklingConnectionsNeverBlockARealRequest) {
    auto options = testOptions();
    // Eight places against 40 connections that trickle every 200 ms; after the 500 ms pause all of
    // them are still in the middle of their headers.
    options.maxConnections = 8;
    startWith(options);
    std::atomic<bool> stop = false;
    std::vector<std::unique_ptr<test::RawHttp>> slow;
    std::vector<std::jthread> senders;
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<test::RawHttp>(port));
        // senders is declared after slow, so its threads are joined before the connections they
        // use are destroyed.
        senders.emplace_back([&, conn = slow.back().get()] { trickle(*conn, port, 200ms, stop); });
    }
    std::this_thread::sleep_for(500ms);
    auto cli = client();
    // Each of the five real requests must pass within a second, which needs the connection that
    // has waited longest for its header to be closed.
    for (int i = 0; i < 5; ++i) {
        const auto start = Clock::now();
        auto res = cli.Get("/api/ping", headers());
        ASSERT_TRUE(res) << i;
        EXPECT_EQ(res->status, 200);
        EXPECT_LT(Clock::now() - start, 1s) << i;
    }
    // Lets every trickle loop end after its current pause, so the jthreads can be joined when
    // senders goes out of scope.
    stop = true;
}

// Requests that are being served are never cut to make room; a connection
// beyond the limit is told to come back later.
TEST_F(ApiServerTest, BusyConnectionsBeyondTheLimitAreRefused) {
    auto options = testOptions();
    options.maxConnections = 3;
    startWith(options);
    std::vector<std::unique_ptr<test::RawHttp>> uploads;
    // Three complete upload headers, each with a body that never arrives, fill all three places
    // with requests being served rather than headers being waited for.
    for (int i = 0; i < 3; ++i) {
        uploads.push_back(std::make_unique<test::RawHttp>(port));
        // The header is complete, the promised body never comes.
        ASSERT_TRUE(uploads.back()->send(fmt::format(
            "POST /api/upload HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Token: {}\r\nContent-Length: 100\r\n\r\n", port, kToken)));
    }
    std::this_thread::sleep_for(200ms);
    auto refused = client().Get("/api/ping", headers());
    ASSERT_TRUE(refused);
    // A fourth connection gets 503, not a busy connection cut off to make room.
    EXPECT_EQ(refused->status, 503);
    EXPECT_EQ(refused->body, "{\"error\":\"동시에 열린 연결이 너무 많습니다. 잠시 뒤 다시 시도해 주세요\"}\n");

    // Finishing one upload and closing it frees a place; the 200 ms sleep gives the server time to
    // notice the close.
    ASSERT_TRUE(uploads[0]->send(std::string(100, 'u')));
    ASSERT_TRUE(uploads[0]->readUntil([](const std::string& s) { return s.find("\"bytes\":100") != std::string::npos; }, 5s))
        << uploads[0]->received();
    uploads[0]->close();
    std::this_thread::sleep_for(200ms);
    auto served = client().Get("/api/ping", headers());
    ASSERT_TRUE(served);
    EXPECT_EQ(served->status, 200);
}

TEST_F(ApiServerTest, HeaderBytesPerRequestAreCapped) {
    auto options = testOptions();
    // Each pad line is about 100 bytes, so 100 lines (about 10 KB) fit under 16 KiB and 400 lines
    // (about 40 KB) do not.
    options.maxHeaderBytes = 16 * 1024;
    startWith(options);
    // Many short lines, each well within the library's own limit per line.
    auto withLines = [&](int lines) {
        auto cli = client();
        httplib::Headers h = headers();
        for (int i = 0; i < lines; ++i) h.emplace(fmt::format("X-Pad-{}", i), std::string(90, 'p'));
        return cli.Get("/api/ping", h);
    };
    auto fits = withLines(100);
    ASSERT_TRUE(fits);
    EXPECT_EQ(fits->status, 200);
    auto over = withLines(400);
    // The oversized request may be cut off or answered 400 or 431, and the next request must still
    // get a 200.
    EXPECT_TRUE(!over || over->status == 400 || over->status == 431) << over->status;
    EXPECT_EQ(client().Get("/api/ping", headers())->status, 200);
}

// Without Content-Length or a chunked body a request has no body; the
// server must not wait for one.
TEST_F(ApiServerTest, PostWithoutALengthHasAnEmptyBody) {
    struct Case { const char* target; const char* expect; };
    // Without a length the echo route sees an empty body and answers 400, while the upload counts
    // 0 bytes. Both cases share one connection and must answer within a second.
    const Case cases[] = {
        {"/api/echo", "HTTP/1.1 400"},
        {"/api/upload", "{\"bytes\":0}"},
    };
    test::RawHttp conn(port);
    for (const auto& c : cases) {
        const auto start = Clock::now();
        ASSERT_TRUE(conn.send(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Token: {}\r\n"
                                          "Content-Type: application/json\r\n\r\n",
                                          c.target, port, kToken)));
        ASSERT_TRUE(conn.readUntil([&](const std::string& s) { return s.find(c.expect) != std::string::npos; }, 3s))
            << c.target << "\n" << conn.received();
        EXPECT_LT(Clock::now() - start, 1s) << c.target;
    }
}

TEST_F(ApiServerTest, JsonRoutesNeedTheJsonContentType) {
    auto cli = client();
    // A text/plain type is refused even for valid JSON, while a charset parameter after
    // application/json is accepted.
    auto plain = cli.Post("/api/echo", headers(), R"({"a":1})", "text/plain");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 400);
    auto json = cli.Post("/api/echo", headers(), R"({"a":1})", "application/json; charset=utf-8");
    ASSERT_TRUE(json);
    EXPECT_EQ(json->status, 200);
}

// The page's address carries a code it trades once for the token.
TEST_F(ApiServerTest, AOneTimeCodeGivesTheTokenOnce) {
    auto options = testOptions();
    // Codes expire after 300 ms here, so the 400 ms sleep below is enough to expire one.
    options.codeLifetime = 300ms;
    startWith(options);
    auto trade = [&](const std::string& code, std::string host = {}) {
        // The trade sends no X-Token. client(host) sets hostHeader before the header list reads
        // it, because the object of a member call is evaluated before its arguments.
        return client(host).Post("/api/session", {{"Host", hostHeader}},
                                 nlohmann::json{{"code", code}}.dump(), "application/json");
    };
    const std::string refusedBody =
        "{\"error\":\"이 주소는 이미 쓰였거나 만료되었습니다. 프로그램을 다시 실행해 주세요\"}\n";

    const std::string code = server->issueCode();
    // A code is 32 characters long and does not contain the run token.
    EXPECT_EQ(code.size(), 32u);
    EXPECT_EQ(code.find(kToken), std::string::npos);
    auto foreign = trade(code, "evil.example:80");
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->status, 403) << "the Host check comes first and does not use the code up";
    auto first = trade(code);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->status, 200);
    EXPECT_EQ(first->body, fmt::format("{{\"token\":\"{}\"}}\n", kToken));
    auto again = trade(code);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->status, 401);
    EXPECT_EQ(again->body, refusedBody);
    EXPECT_EQ(trade("")->status, 401);
    EXPECT_EQ(trade(std::string(32, '0'))->status, 401);

    const std::string late = server->issueCode();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(trade(late)->status, 401) << "expired";

    // A running instance hands a second launch a fresh code for its token.
    auto cli = client();
    // Minting a new code needs the run token itself; without X-Token the request gets a 401.
    EXPECT_EQ(cli.Post("/api/session/code", headers(""), "{}", "application/json")->status, 401);
    auto minted = cli.Post("/api/session/code", headers(), "{}", "application/json");
    ASSERT_TRUE(minted);
    ASSERT_EQ(minted->status, 200);
    const std::string fresh = nlohmann::json::parse(minted->body)["code"];
    // A minted code differs from the earlier one and trades once for the token, which is the path
    // a second launch's hand-over takes.
    EXPECT_NE(fresh, code);
    EXPECT_EQ(trade(fresh)->status, 200);
}

// start fails without a prior bind; a server that is bound but never started releases its port
// when destroyed; and a second start on a running server fails.
TEST(ApiServerStart, StartNeedsOneBindAndAnUnstartedServerLetsGoOfItsPort) {
    Router router;
    ApiServer unbound("t", router);
    EXPECT_FALSE(unbound.start());

    int port = 0;
    {
        ApiServer server("t", router);
        port = server.bind().value_or(0);
        ASSERT_GT(port, 0);
        EXPECT_TRUE(test::RawHttp(port).connected());
    }
    EXPECT_FALSE(test::RawHttp(port).connected());

    ApiServer twice("t", router);
    ASSERT_TRUE(twice.bind());
    ASSERT_TRUE(twice.start());
    EXPECT_FALSE(twice.start());
}

}  // namespace
}  // namespace bv
