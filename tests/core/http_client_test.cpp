/*
 * Exercises the HTTP helpers against a local FakeHttpServer. It checks user-facing error text
 * built from a status or a network failure, getBytes for bodies, size caps and timeouts, and
 * getJSON and decodeJSON for parsing. Results are checked through the HttpStatus and Timeout tags
 * via has and find, not by message alone. Timing tests shorten the client limits through a
 * NetTimingsGuard so a stall fails in well under a second.
 */
#include "core/http_client.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/http_errors.h"
#include "core/product.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/net_timings_guard.h"

namespace bv {
namespace {

using test::FakeHttpServer;
using test::FakeReply;

TEST(HttpError, MessagesNameTheHost) {
    struct Case { int status; const char* url; const char* text; };
    // 403 and 429 share the refusal wording, every 5xx shares the server wording, and another 4xx
    // gets the plain one. The host keeps its port ("h:8080"), and text that does not parse as a
    // URL stands in for the host whole.
    const Case cases[] = {
        {404, "https://api.example.net/v2/x", "api.example.net에서 파일을 찾을 수 없습니다 (404)"},
        {403, "https://api.example.net/x", "api.example.net가 요청을 거부했습니다 (403). 잠시 뒤 다시 시도해 주세요"},
        {429, "http://h:8080/x", "h:8080가 요청을 거부했습니다 (429). 잠시 뒤 다시 시도해 주세요"},
        {400, "https://a.b/x", "a.b 응답 오류 (400)"},
        {500, "https://a.b/x", "a.b 서버에 문제가 있습니다 (500). 잠시 뒤 다시 시도해 주세요"},
        {503, "not a url", "not a url 서버에 문제가 있습니다 (503). 잠시 뒤 다시 시도해 주세요"},
    };
    for (const auto& c : cases) {
        Error e = httpError(c.status, c.url);
        EXPECT_EQ(e.message(), c.text);
        ASSERT_TRUE(has<HttpStatus>(e));
        EXPECT_EQ(find<HttpStatus>(e)->code, c.status);
        EXPECT_EQ(find<HttpStatus>(e)->url, c.url);
    }
}

TEST(NetErr, MessagesByTimeoutAndHost) {
    using K = NetFailure::Kind;
    struct Case { K kind; const char* url; const char* text; };
    // Aborted reads the same as Timeout. An empty URL drops the host from the text, and only the
    // Other kind with no URL shows the detail string.
    const Case cases[] = {
        {K::Timeout, "https://h.net/x", "h.net 연결 시간이 초과되었습니다. 인터넷 연결을 확인해 주세요"},
        {K::Aborted, "https://h.net/x", "h.net 연결 시간이 초과되었습니다. 인터넷 연결을 확인해 주세요"},
        {K::Timeout, "", "인터넷 연결 시간이 초과되었습니다"},
        {K::Other, "https://h.net/x", "h.net에 연결할 수 없습니다. 인터넷 연결이나 방화벽을 확인해 주세요"},
        {K::Other, "", "인터넷 연결 오류: boom"},
    };
    for (const auto& c : cases) {
        Error e = netErr(NetFailure{c.kind, c.url, "boom"});
        EXPECT_EQ(e.message(), c.text);
        // The Timeout tag marks both Timeout and Aborted, so callers can test the tag instead of
        // the kind.
        EXPECT_EQ(has<Timeout>(e), c.kind != K::Other);
        // netErr builds a leaf error with no cause behind it.
        EXPECT_EQ(e.cause(), nullptr);
    }
}

TEST(GetBytes, ReturnsBodyAndSendsProductUserAgent) {
    FakeHttpServer fake;
    fake.replyJSON("/v", R"({"a":1})");
    auto body = getBytes(fake.url("/v"));
    ASSERT_TRUE(body) << body.error().message();
    EXPECT_EQ(*body, R"({"a":1})");
    const auto headers = fake.lastHeaders("/v");
    auto ua = headers.find("User-Agent");
    ASSERT_NE(ua, headers.end());
    // Only the fixed prefix and the closing parenthesis are pinned; the part inside the
    // parentheses is left free.
    EXPECT_TRUE(ua->second.starts_with(std::string(kUserAgentProduct) + "/1.2.0 (")) << ua->second;
    EXPECT_TRUE(ua->second.ends_with(")"));
}

TEST(GetBytes, ErrorStatusGivesHttpErrorEvenWithAHugeBody) {
    FakeHttpServer fake;
    FakeReply r;
    r.status = 500;
    // 32 << 20 is a 32 MiB body, yet the status alone decides the result: the error carries
    // HttpStatus 500, not a size or read failure.
    r.generatedSize = 32 << 20;
    fake.reply("/big-error", r);
    auto body = getBytes(fake.url("/big-error"));
    ASSERT_FALSE(body);
    ASSERT_TRUE(has<HttpStatus>(body.error()));
    EXPECT_EQ(find<HttpStatus>(body.error())->code, 500);
}

TEST(GetBytes, CutsBodiesAt64MiB) {
    FakeHttpServer fake;
    FakeReply r;
    // 64 << 20 is 67,108,864, so this body is 67,112,960 bytes, 4096 over 64 MiB, sent in 1 MiB
    // chunks.
    r.generatedSize = (64 << 20) + 4096;
    r.chunkSize = 1 << 20;
    fake.reply("/huge", r);
    auto body = getBytes(fake.url("/huge"));
    ASSERT_TRUE(body) << body.error().message();
    // An oversize body is cut to kMaxFetchBytes and returned, not refused.
    EXPECT_EQ(body->size(), kMaxFetchBytes);
    // Byte 12345 matching the generator shows the kept part is the real stream, not filler.
    EXPECT_EQ(static_cast<unsigned char>((*body)[12345]), test::generatedByte(12345));
}

// Empty, schemeless, non-http, hostless and space-containing URLs all get the same message prefix.
TEST(GetBytes, BadUrlsAndUnreachableHosts) {
    for (const char* bad : {"", "no-scheme", "ftp://host/x", "http://", "http://a b/"}) {
        auto r = getBytes(bad);
        ASSERT_FALSE(r) << bad;
        EXPECT_TRUE(r.error().message().starts_with("잘못된 주소입니다")) << r.error().message();
    }
    // The server is destroyed at the end of the block, so its port was just in use and now has no
    // listener, giving the "cannot connect" text with host and port.
    int closedPort;
    {
        FakeHttpServer fake;
        closedPort = fake.port();
    }
    const std::string url = "http://127.0.0.1:" + std::to_string(closedPort) + "/x";
    auto r = getBytes(url);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "127.0.0.1:" + std::to_string(closedPort) +
                                       "에 연결할 수 없습니다. 인터넷 연결이나 방화벽을 확인해 주세요");
}

TEST(GetBytes, ShortClientLimitsTheWholeExchange) {
    test::NetTimingsGuard timings;
    // The server sends headers and then stalls, so only a limit on the whole exchange can end the
    // request; 400 ms is that limit.
    timings->shortExchange = 400ms;
    FakeHttpServer fake;
    FakeReply r;
    r.mode = FakeReply::Mode::StallAfterHeaders;
    fake.reply("/stall", r);
    const auto start = std::chrono::steady_clock::now();
    auto body = getBytes(fake.url("/stall"));
    ASSERT_FALSE(body);
    EXPECT_TRUE(has<Timeout>(body.error())) << body.error().message();
    // Five seconds leaves wide margin over 400 ms but fails a request that waited for some much
    // longer limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST(GetBytes, HeadersThatNeverComeTimeOut) {
    test::NetTimingsGuard timings;
    // The handler sleeps 1500 ms before answering, five times the 300 ms header wait.
    timings->headerWait = 300ms;
    FakeHttpServer fake;
    fake.handle("/slow-head", [](const httplib::Request&, httplib::Response& res) {
        std::this_thread::sleep_for(1500ms);
        res.set_content("late", "text/plain");
    });
    auto req = newRequest("GET", fake.url("/slow-head"));
    ASSERT_TRUE(req);
    // Goes through newRequest and send on downloadClient rather than getBytes, so that client's
    // header wait is what fires.
    auto resp = send(downloadClient(), *req, 100);
    ASSERT_FALSE(resp);
    EXPECT_TRUE(has<Timeout>(resp.error())) << resp.error().message();
}

TEST(GetJSON, ParsesOrExplainsWithTheUrlCut) {
    FakeHttpServer fake;
    fake.replyJSON("/ok", R"({"versions":["1.21","1.20.6"]})");
    auto doc = getJSON(fake.url("/ok"));
    ASSERT_TRUE(doc) << doc.error().message();
    EXPECT_EQ((*doc)["versions"][0], "1.21");

    // A 120-character path pushes the URL past 90 characters, so the message shows the first 90
    // followed by an ellipsis, and the parse error is kept as the cause.
    const std::string longPath = "/" + std::string(120, 'p');
    fake.replyJSON(longPath, "<html>not json</html>");
    auto bad = getJSON(fake.url(longPath));
    ASSERT_FALSE(bad);
    const std::string url = fake.url(longPath);
    const std::string prefix = "응답 해석 실패 (" + url.substr(0, 90) + "…): ";
    EXPECT_TRUE(bad.error().message().starts_with(prefix)) << bad.error().message();
    EXPECT_NE(bad.error().cause(), nullptr);

    // A short URL appears whole, without the ellipsis.
    fake.replyJSON("/short", "nope");
    auto shortBad = getJSON(fake.url("/short"));
    ASSERT_FALSE(shortBad);
    EXPECT_TRUE(shortBad.error().message().starts_with("응답 해석 실패 (" + fake.url("/short") + "): "));
}

TEST(GetJSON, TypedTargetOfTheWrongShapeFails) {
    FakeHttpServer fake;
    fake.replyJSON("/list", R"(["a","b"])");
    std::vector<std::string> list;
    ASSERT_TRUE(getJSON(fake.url("/list"), list));
    EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
    // A map cannot be filled from a JSON array, so the typed overload fails with the same prefix.
    std::map<std::string, int> wrong;
    auto r = getJSON(fake.url("/list"), wrong);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("응답 해석 실패"));
}

TEST(DecodeJSON, ReadsAtMost16MiB) {
    EXPECT_TRUE(decodeJSON(R"({"ok":true})"));
    // The wrapper adds 10 bytes around kMaxJSONBytes of padding, so the input is just over the
    // limit and is refused.
    std::string big = R"({"pad":")" + std::string(kMaxJSONBytes, 'x') + R"("})";
    auto r = decodeJSON(big);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message().starts_with("JSON 해석 실패"));
}

}  // namespace
}  // namespace bv
