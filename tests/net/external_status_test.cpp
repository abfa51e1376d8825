/*
 * Tests how a server's status is looked up through outside status services, and how the public IP
 * is looked up. The decoder tests give decodePrimary JSON plus cache header values, and
 * decodeFallback JSON with a debug block. The fixture points both service URLs and the IP-echo URL
 * at one FakeStatus, shortens statusExchangeLimit to 400ms and clears the cache when built and
 * when torn down, so each test starts cold. The service tests then drive externalStatus and
 * publicIP end to end. They check which service answered, how two failures become one error, and
 * how the IP answer is cached.
 */
#include <gtest/gtest.h>

#include "core/cache.h"
#include "net/external_status.h"
#include "net/reach.h"
#include "tests/fakes/fake_status.h"
#include "tests/fakes/install_fixture.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using test::StatusAnswer;

TEST(OutsideStatusDecode, PrimaryFieldsAndCacheHeaders) {
    // hit and other are cache-hit header values and left is the seconds remaining; other differs
    // only in case, so it must not count as a hit.
    const std::string hit = "true", other = "TRUE", left = "40";
    const std::string body =
        R"({"online":true,"port":25570,"version":{"name_clean":"","name":"1.21.4"},"players":{"online":3,"max":20}})";
    // The last argument is the port asked about; an answer naming a different port is rejected, as
    // the check at the end of this test shows.
    auto s = decodePrimary(body, &hit, &left, 25570);
    ASSERT_TRUE(s);
    EXPECT_TRUE(s->online);
    EXPECT_EQ(s->version, "1.21.4");  // name_clean empty: the next one
    EXPECT_EQ(s->players, 3);
    EXPECT_EQ(s->maxPlayers, 20);
    EXPECT_TRUE(s->cached);
    // cacheLeft is read from the header text "40".
    EXPECT_EQ(s->cacheLeft, 40);
    EXPECT_EQ(s->via, kPrimaryVia);
    // Only the exact "true" means cached; no players object leaves zeros.
    s = decodePrimary(R"({"online":false})", &other, &left, 0);
    ASSERT_TRUE(s);
    EXPECT_FALSE(s->cached);
    EXPECT_EQ(s->cacheLeft, 0);
    EXPECT_EQ(s->maxPlayers, 0);
    // Not the service's answer, or one about another port.
    for (const char* bad : {"<html>", "[]", R"({"online":"yes"})", R"({"players":{}})"})
        EXPECT_FALSE(decodePrimary(bad, nullptr, nullptr, 0)) << bad;
    // The answer names port 25565 while 25570 was asked.
    EXPECT_FALSE(decodePrimary(R"({"online":true,"port":25565})", nullptr, nullptr, 25570));
}

TEST(OutsideStatusDecode, FallbackFieldsAndCacheExpiry) {
    const nlohmann::json doc = {{"online", true}, {"version", "Paper 1.21.4"}, {"players", {{"online", 2}, {"max", 10}}},
                                {"debug", {{"cachehit", true}, {"cacheexpire", 1000040}}}};
    // The second argument is the current time in the same units as cacheexpire, so 1000040 −
    // 1000000 gives the 40 left.
    auto s = decodeFallback(doc, 1000000, 0);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->version, "Paper 1.21.4");
    EXPECT_EQ(s->players, 2);
    EXPECT_TRUE(s->cached);
    EXPECT_EQ(s->cacheLeft, 40);
    EXPECT_EQ(s->via, kFallbackVia);
    // At 1000100 the expiry 1000040 has passed; cacheLeft is held at 0 rather than going to −60.
    EXPECT_EQ(decodeFallback(doc, 1000100, 0)->cacheLeft, 0);  // already expired
    EXPECT_FALSE(decodeFallback(nlohmann::json{{"status", "busy"}}, 0, 0));
}

class OutsideStatusServices : public ::testing::Test {
protected:
    OutsideStatusServices() {
        clearCacheForTests();
        // The short limit makes the hang case give up quickly so the fallback is still tried
        // within the test; the destructor puts back 15s.
        statusExchangeLimit() = 400ms;
    }
    ~OutsideStatusServices() override {
        statusExchangeLimit() = 15s;
        clearCacheForTests();
    }

    test::FakeStatus fake;
    test::EnvGuard primary{"BV_STATUS_PRIMARY_URL", fake.base()};
    test::EnvGuard fallback{"BV_STATUS_FALLBACK_URL", fake.base()};
    test::EnvGuard echo{"BV_IP_ECHO_URL", fake.ipUrl()};
};

TEST_F(OutsideStatusServices, FallbackIsAskedOnlyWhenThePrimaryFails) {
    struct Case {
        StatusAnswer primary;
        const char* via;
    };
    // Only an online primary answer leaves the fallback unasked; garbage, an error, a hang past
    // the 400ms limit and a wrong port each fall through to it.
    const std::vector<Case> cases = {{StatusAnswer::online, kPrimaryVia},    {StatusAnswer::garbage, kFallbackVia},
                                     {StatusAnswer::error, kFallbackVia},    {StatusAnswer::hang, kFallbackVia},
                                     {StatusAnswer::wrongPort, kFallbackVia}};
    int fallbackHits = 0;
    for (const auto& c : cases) {
        fake.setPrimary(c.primary);
        // The fallback reports offline with 40 seconds left, so its answers are easy to tell apart
        // from the primary's online one.
        fake.setFallback(StatusAnswer::offline, 40);
        auto s = externalStatus("127.0.0.1:25570", false);
        ASSERT_TRUE(s) << s.error().message();
        EXPECT_EQ(s->via, c.via);
        if (std::string(c.via) == kFallbackVia) {
            ++fallbackHits;
            EXPECT_FALSE(s->online);
            EXPECT_TRUE(s->cached);
            // One second of slack either way, since the remaining time depends on the clock.
            EXPECT_NEAR(s->cacheLeft, 40, 1);
        } else {
            EXPECT_TRUE(s->online);
            EXPECT_EQ(s->version, "Paper 1.21.4");
        }
        // The running count shows the fallback was hit once for each failing case and not at all
        // for the online one.
        EXPECT_EQ(fake.fallbackHits(), fallbackHits);
        // The address reaches the services unchanged, port included.
        EXPECT_EQ(fake.lastAddress(), "127.0.0.1:25570");
    }
}

TEST_F(OutsideStatusServices, BothFailingIsAnErrorNamingTheCause) {
    fake.setPrimary(StatusAnswer::garbage);
    fake.setFallback(StatusAnswer::error);
    auto s = externalStatus("127.0.0.1", true);
    ASSERT_FALSE(s);
    // The error carries the fallback's HTTP 500 status as its cause.
    EXPECT_NE(s.error().message().find("500"), std::string::npos) << s.error().message();
    fake.setFallback(StatusAnswer::wrongPort);
    s = externalStatus("127.0.0.1:19133", true);
    ASSERT_FALSE(s);
    // When the fallback answers about another port, the message names that cause instead.
    EXPECT_NE(s.error().message().find("다른 포트"), std::string::npos) << s.error().message();
}

TEST_F(OutsideStatusServices, PublicIpIsCheckedAndKeptForFiveMinutes) {
    // Whitespace around the echoed address is trimmed.
    fake.setIp(" 203.0.113.5\n");
    EXPECT_EQ(publicIP(), "203.0.113.5");
    fake.setIp("<html>nope</html>");
    // The HTML would fail, but the cached first answer is returned without asking again; ipHits
    // stays 1.
    EXPECT_EQ(publicIP(), "203.0.113.5");  // from the cache
    EXPECT_EQ(fake.ipHits(), 1);
    // Clearing the cache forces a new request, which now gets the HTML and fails.
    clearCacheForTests();
    auto ip = publicIP();
    ASSERT_FALSE(ip);
    EXPECT_EQ(ip.error().message(), "공인 IP 확인 실패");
    // A failure is not kept: the next call asks again.
    fake.setIp("2001:db8::7");
    EXPECT_EQ(publicIP(), "2001:db8::7");
}

}  // namespace
}  // namespace bv
