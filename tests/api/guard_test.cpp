#include "api/guard.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Guard, HostPartIsWhatComesBeforeThePort) {
    struct Case { const char* header; const char* host; };
    // A host is kept only when a colon and port follow it. Bracketed IPv6 loses its brackets,
    // while a bare name, unbracketed IPv6 or a stray bracket gives an empty host.
    const Case cases[] = {
        {"localhost:8080", "localhost"},
        {"127.0.0.1:1", "127.0.0.1"},
        {"localhost:", "localhost"},
        {"[::1]:8080", "::1"},
        {"localhost", ""},
        {"127.0.0.1", ""},
        {"", ""},
        {"::1:80", ""},
        {"[::1]", ""},
        {"[::1]x80", ""},
        {"local]host:80", ""},
        {"example.com:80", "example.com"},
        {"LOCALHOST:80", "LOCALHOST"},
    };
    for (const auto& c : cases) EXPECT_EQ(hostPart(c.header), c.host) << c.header;
}

TEST(Guard, SameTokenComparesWholeTexts) {
    EXPECT_TRUE(sameToken("abc123", "abc123"));
    EXPECT_TRUE(sameToken("", ""));
    EXPECT_FALSE(sameToken("abc123", "abc124"));
    EXPECT_FALSE(sameToken("abc123", "Abc123"));
    // A longer text that starts with the token does not match.
    EXPECT_FALSE(sameToken("abc123", "abc1234"));
    EXPECT_FALSE(sameToken("abc", ""));
}

TEST(Guard, AdmitsOnlyLoopbackHostsAndTheRunToken) {
    // stream: the request is for an event stream, the only place a token in
    // the query counts (an EventSource cannot send a header).
    struct Case { const char* host; const char* header; const char* query; bool stream; int status; };
    // The host check comes first: a foreign host gets 403 even with the right token, and [::1] is
    // refused although hostPart accepts it. A wrong header is not rescued by a right query, and a
    // right header ignores a wrong query.
    const Case cases[] = {
        {"localhost:9000", "tok", "", false, 0},
        {"127.0.0.1:9000", "", "tok", true, 0},
        {"127.0.0.1:9000", "", "tok", false, 401},
        {"localhost:9000", "tok", "wrong", false, 0},
        {"localhost:9000", "wrong", "tok", true, 401},
        {"localhost:9000", "", "", true, 401},
        {"localhost:9000", "to", "", false, 401},
        {"[::1]:9000", "tok", "", false, 403},
        {"example.com:9000", "tok", "", false, 403},
        {"127.0.0.1", "tok", "", false, 403},
        {"Localhost:9000", "tok", "", false, 403},
        {"example.com:9000", "", "tok", true, 403},
    };
    for (const auto& c : cases) {
        httplib::Request req;
        req.set_header("Host", c.host);
        if (*c.header) req.set_header("X-Token", c.header);
        if (*c.query) req.params.emplace("t", c.query);
        httplib::Response res;
        bool admitted = admitRequest(req, res, "tok", c.stream ? TokenPlace::headerOrQuery : TokenPlace::header);
        // A status of 0 in the table means admitted; then the response is left unchecked.
        EXPECT_EQ(admitted, c.status == 0) << c.host << " " << c.header << " " << c.query << " " << c.stream;
        if (c.status == 0) continue;
        EXPECT_EQ(res.status, c.status);
        if (c.status == 403) {
            EXPECT_EQ(res.body, "forbidden");
        } else {
            EXPECT_EQ(res.body, "{\"error\":\"인증 토큰이 없습니다. 프로그램을 다시 열어 주세요\"}\n");
        }
    }
}

// An empty run token refuses even a request that sends no token, so an unset token never matches a
// missing header.
TEST(Guard, EmptyRunTokenAdmitsNobody) {
    httplib::Request req;
    req.set_header("Host", "localhost:1");
    httplib::Response res;
    EXPECT_FALSE(admitRequest(req, res, "", TokenPlace::header));
    EXPECT_EQ(res.status, 401);
}

}  // namespace
}  // namespace bv
