/*
 * Checks the JSON response helpers and the request-body reader. writeJSON must set status 200, a
 * UTF-8 JSON type and no-store, and write compact JSON with HTML-sensitive characters escaped plus
 * a trailing newline. writeErr turns an Error into an {"error": ...} object whose status and extra
 * flags come from tags found anywhere on its cause chain. readBody must parse only the first JSON
 * value of a request whose Content-Type is JSON, within kMaxBodyBytes. Every refusal must be
 * reported as a bad request that keeps the decoder's error as its cause.
 */
#include "api/writers.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

TEST(WriteJSON, CompactEscapedWithNewlineAndNoStore) {
    httplib::Response res;
    // The preset 500 shows that writeJSON overwrites the status rather than keeping it.
    res.status = 500;
    writeJSON(res, ordered_json{{"z", "<a&b>"}, {"a", 1}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(res.get_header_value("Cache-Control"), "no-store");
    EXPECT_EQ(res.body, "{\"z\":\"\\u003ca\\u0026b\\u003e\",\"a\":1}\n");

    httplib::Response sorted;
    writeJSON(sorted, json{{"z", 1}, {"a", 2}});
    EXPECT_EQ(sorted.body, "{\"a\":2,\"z\":1}\n");

    httplib::Response okRes;
    writeJSON(okRes, ok());
    EXPECT_EQ(okRes.body, "{\"ok\":true}\n");
}

TEST(WriteErr, MarksKindsFoundThroughTheCauseChain) {
    // tag attaches a kind marker to an Error. wrap formats a new message around the wrapped
    // error's message, and causedBy links a further cause.
    Error noVersion = Error("마인크래프트 1.21에 맞는 파일이 없습니다").tag(NoVersion{});
    Error running = Error("서버가 켜져 있어서 월드를 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도해 주세요")
                        .tag(ServerRunning{});
    // ServerRunning sits on x, while NoVersion sits only on x's cause y. The expected body sets
    // both flags, but its message stops at x, so flags follow the whole chain while a cause's
    // cause adds no text.
    Error both = wrap("설치 실패: {}", Error("x").tag(ServerRunning{}).causedBy(Error("y").tag(NoVersion{})));
    struct Case { Error error; const char* body; };
    const Case cases[] = {
        {Error("<그냥> 실패"), "{\"error\":\"\\u003c그냥\\u003e 실패\"}\n"},
        {wrap("모드 설치 실패: {}", noVersion),
         "{\"error\":\"모드 설치 실패: 마인크래프트 1.21에 맞는 파일이 없습니다\",\"noVersion\":true}\n"},
        {running,
         "{\"error\":\"서버가 켜져 있어서 월드를 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도해 주세요\","
         "\"serverRunning\":true}\n"},
        {both, "{\"error\":\"설치 실패: x\",\"noVersion\":true,\"serverRunning\":true}\n"},
    };
    for (const auto& c : cases) {
        httplib::Response res;
        writeErr(res, c.error);
        EXPECT_EQ(res.status, 400);
        EXPECT_EQ(res.body, c.body);
        EXPECT_EQ(res.get_header_value("Content-Type"), "application/json; charset=utf-8");
        // Unlike writeJSON, error responses carry no Cache-Control header.
        EXPECT_FALSE(res.has_header("Cache-Control"));
    }
}

// The kind decides the status wherever along the cause chain it sits; a
// refusal of no kind is the user's to fix (400).
TEST(WriteErr, StatusFollowsTheErrorsKind) {
    struct Case { Error error; int status; };
    // Each kind maps to one status: NotFound 404, Unauthorized 401 and LocalFailure 500. Upstream,
    // HttpStatus and Timeout all give 502, even when the upstream code was 503. The last case tags
    // BadRequest on the outer error over a LocalFailure cause and expects 400, so the outer tag
    // decides first.
    const Case cases[] = {
        {Error("서버가 이미 켜져 있습니다"), 400},
        {badRequest("ids 목록이 필요합니다"), 400},
        {Error("서버를 찾을 수 없습니다").tag(NotFound{}), 404},
        {notBuiltYet(), 501},
        {Error("인증 토큰이 없습니다").tag(Unauthorized{}), 401},
        {wrap("설정을 저장하지 못했습니다: {}", Error("디스크가 가득 찼습니다").tag(LocalFailure{})), 500},
        {wrap("버전 목록을 가져오지 못했습니다: {}", Error("연결 실패").tag(Upstream{})), 502},
        {wrap("받기 실패: {}", Error("503").tag(HttpStatus{503, "https://example.invalid"})), 502},
        {wrap("받기 실패: {}", Error("시간 초과").tag(Timeout{})), 502},
        {wrap("잘못된 요청: {}", Error("x").tag(LocalFailure{})).tag(BadRequest{}), 400},
    };
    for (const auto& c : cases) {
        // Labels any failure in the loop with the error's message.
        SCOPED_TRACE(c.error.message());
        EXPECT_EQ(httpStatusFor(c.error), c.status);
        httplib::Response res;
        writeErr(res, c.error);
        EXPECT_EQ(res.status, c.status);
    }
}

TEST(ReadBody, TakesTheFirstValueAndIgnoresWhatFollows) {
    struct Case { std::string body; json expected; };
    // Leading whitespace is skipped, and parsing stops after the first complete value, so trailing
    // text or a second object is ignored. Arrays and bare strings are accepted as top-level
    // values.
    const Case cases[] = {
        {R"({"ids":["a","b"]})", json{{"ids", {"a", "b"}}}},
        {"  {\"a\":1}\n", json{{"a", 1}}},
        {R"({"a":1} trailing garbage {)", json{{"a", 1}}},
        {R"({"a":1}{"b":2})", json{{"a", 1}}},
        {"[1,2]", json{1, 2}},
        {"\"텍스트\"", json("텍스트")},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        req.set_header("Content-Type", "application/json");
        req.body = c.body;
        auto got = readBody(req);
        ASSERT_TRUE(got.has_value()) << c.body;
        EXPECT_EQ(*got, c.expected) << c.body;
    }
}

TEST(ReadBody, FailuresSayBadRequestAndWhy) {
    // A quoted run of kMaxBodyBytes - 2 letters is exactly kMaxBodyBytes bytes long. One added
    // space makes the body a byte over the limit while it is still valid JSON, so the size check
    // is expected to refuse it.
    const std::string exactlyMax = "\"" + std::string(kMaxBodyBytes - 2, 'a') + "\"";
    struct Case { std::string body; const char* detail; };
    const Case cases[] = {
        {"", "unexpected end of input"},
        {"   ", "unexpected end of input"},
        {"{\"a\":", "unexpected end of input"},
        {"{a:1}", "parse error"},
        {exactlyMax + " ", "너무 큽니다"},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        req.set_header("Content-Type", "application/json");
        req.body = c.body;
        auto got = readBody(req);
        ASSERT_FALSE(got.has_value()) << c.body.substr(0, 20);
        const std::string& text = got.error().message();
        EXPECT_TRUE(text.starts_with("잘못된 요청: ")) << text;
        EXPECT_NE(text.find(c.detail), std::string::npos) << text;
        // The library's exception tag must not leak into the message, though its explanation, such
        // as "parse error", does.
        EXPECT_EQ(text.find("[json.exception"), std::string::npos) << text;
        ASSERT_NE(got.error().cause(), nullptr) << "the decoder's error is kept as the cause";
    }

    httplib::Request atLimit;
    atLimit.set_header("Content-Type", "application/json");
    atLimit.body = exactlyMax;
    EXPECT_TRUE(readBody(atLimit).has_value()) << "4 MiB exactly is allowed";
}

// A body is JSON only when the request says so: a form or plain text that a
// foreign page can send without asking first is never read as JSON.
TEST(ReadBody, NeedsTheJsonContentType) {
    struct Case { const char* type; bool read; };
    // The media type is matched case-insensitively and may carry parameters after a semicolon, but
    // it must be exactly application/json. A longer type, json appearing only inside a parameter,
    // and a missing header are all refused.
    const Case cases[] = {
        {"application/json", true},
        {"application/json; charset=utf-8", true},
        {"Application/JSON;charset=UTF-8", true},
        {"", false},
        {"text/plain", false},
        {"application/x-www-form-urlencoded", false},
        {"multipart/form-data; boundary=x", false},
        {"application/jsonp", false},
        {"text/plain; application/json", false},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        // An empty type string means the Content-Type header is left unset.
        if (*c.type) req.set_header("Content-Type", c.type);
        req.body = R"({"a":1})";
        auto got = readBody(req);
        EXPECT_EQ(got.has_value(), c.read) << c.type;
        if (!got) {
            EXPECT_EQ(got.error().message(), "잘못된 요청: 본문은 JSON이어야 합니다 (Content-Type: application/json)")
                << c.type;
        }
    }
}

}  // namespace
}  // namespace bv
