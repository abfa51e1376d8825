#include <gtest/gtest.h>

#include <set>
#include <string>

#include "automation/notify_events.h"
#include "tests/fakes/install_fixture.h"

namespace bv {
namespace {

size_t codePoints(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

TEST(WebhookAddress, OnlyHttpsOrAllowedLoopbackPasses) {
    struct Case {
        const char* address;
        bool allowLoopback;
        const char* refusal;  // a piece of the error, or null when accepted
    };
    const Case cases[] = {
        {"https://discord.com/api/webhooks/123/SECRETabcdefgh", false, nullptr},
        {"https://127.0.0.1:8443/hook/SECRETabcdefgh", false, nullptr},
        {"HTTPS://discord.com/api/webhooks/123/SECRETabcdefgh", false, nullptr},
        {"http://discord.com/api/webhooks/123/SECRETabcdefgh", false, "https://"},
        {"http://discord.com/api/webhooks/123/SECRETabcdefgh", true, "https://"},
        {"ftp://discord.com/SECRETabcdefgh", false, "https://"},
        {"discord.com/api/webhooks/123/SECRETabcdefgh", false, "https://"},
        {"https:///api/webhooks/123/SECRETabcdefgh", false, "서버 이름"},
        {"https://", false, "서버 이름"},
        {"https://:443/SECRETabcdefgh", false, "서버 이름"},
        {"https://discord.com/api/web hooks/SECRETabcdefgh", false, "공백"},
        {"", false, "비어"},
        {"http://127.0.0.1:8080/hook/SECRETabcdefgh", false, "https://"},
        {"http://127.0.0.1:8080/hook/SECRETabcdefgh", true, nullptr},
        {"http://127.0.0.1/hook/SECRETabcdefgh", true, "https://"},
        {"http://127.0.0.1:99999/hook/SECRETabcdefgh", true, "https://"},
        {"http://localhost:8080/hook/SECRETabcdefgh", true, "https://"},
        {"http://127.0.0.1.example.com:80/SECRETabcdefgh", true, "https://"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.address + std::string(c.allowLoopback ? " (loopback allowed)" : ""));
        auto ok = validateWebhook(c.address, c.allowLoopback);
        if (!c.refusal) {
            EXPECT_TRUE(ok.has_value()) << ok.error().message();
            continue;
        }
        ASSERT_FALSE(ok.has_value());
        EXPECT_TRUE(has<BadRequest>(ok.error()));
        EXPECT_NE(ok.error().message().find(c.refusal), std::string::npos) << ok.error().message();
        EXPECT_EQ(ok.error().message().find("SECRET"), std::string::npos) << ok.error().message();
    }
    EXPECT_FALSE(validateWebhook("https://example.com/" + std::string(3000, 'a'), false).has_value());
}

TEST(WebhookAddress, LoopbackIsAllowedOnlyThroughTheSetting) {
    {
        test::EnvGuard off("BV_WEBHOOK_ALLOW_LOOPBACK", "");
        EXPECT_FALSE(loopbackWebhooksAllowed());
    }
    test::EnvGuard on("BV_WEBHOOK_ALLOW_LOOPBACK", "1");
    EXPECT_TRUE(loopbackWebhooksAllowed());
}

TEST(WebhookAddress, MaskedShowsHostRouteAndLastFourOnly) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://discord.com/api/webhooks/123456789012345678/SECRETsecretSECRETwxyz",
         "https://discord.com/api/webhooks/…/wxyz"},
        {"https://discord.com/api/webhooks/123456789012345678/SECRETsecretSECRETwxyz?thread_id=99",
         "https://discord.com/api/webhooks/…/wxyz"},
        {"https://hooks.slack.com/services/T0001/B0002/SECRETsecret1234", "https://hooks.slack.com/services/…/1234"},
        {"https://user:SECRETpass@example.com/hook/SECRETsecretabcd", "https://example.com/hook/…/abcd"},
        {"https://example.com/SECRETsecret", "https://example.com/…/cret"},
        {"https://example.com/SECRET", "https://example.com/…"},
        {"https://example.com/hook", "https://example.com/…"},
        {"https://example.com", "https://example.com"},
        {"not an address SECRET", "…"},
    };
    for (const auto& [address, masked] : cases) {
        SCOPED_TRACE(address);
        EXPECT_EQ(maskedWebhook(address), masked);
    }
}

TEST(NotificationText, NamesTheServerInBoldAndCarriesTheDetail) {
    const struct {
        NotifyEvent event;
        const char* detail;
        const char* piece;
    } cases[] = {
        {NotifyEvent::Started, "", "시작"},
        {NotifyEvent::Stopped, "", "정지"},
        {NotifyEvent::Crashed, "메모리가 부족합니다", "메모리가 부족합니다"},
        {NotifyEvent::Restarted, "", "다시 시작"},
        {NotifyEvent::GaveUp, "", "자동 재시작을 멈췄습니다"},
        {NotifyEvent::BackupDone, "world-2026-12-16.zip", "world-2026-12-16.zip"},
        {NotifyEvent::BackupFailed, "디스크 공간이 부족합니다", "디스크 공간이 부족합니다"},
        {NotifyEvent::PlayerJoined, "Steve", "Steve 님이 들어왔습니다"},
        {NotifyEvent::PlayerLeft, "Alex", "Alex 님이 나갔습니다"},
    };
    std::set<std::string> texts;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(notifyEventKey(c.event)));
        const std::string text = notificationText({c.event, "야생 서버", c.detail});
        EXPECT_NE(text.find("**야생 서버**"), std::string::npos) << text;
        EXPECT_NE(text.find(c.piece), std::string::npos) << text;
        texts.insert(text);
    }
    EXPECT_EQ(texts.size(), std::size(cases));
}

TEST(NotificationText, NamesCannotFormatPingOrOverflow) {
    const std::string text =
        notificationText({NotifyEvent::Crashed, "a**b_@everyone", "first line\nsecond `code` <@123>"});
    EXPECT_NE(text.find("**a\\*\\*b\\_@\u200beveryone**"), std::string::npos) << text;
    EXPECT_NE(text.find("first line second \\`code\\` \\<@\u200b123\\>"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos);

    const std::string longText = notificationText({NotifyEvent::Crashed, "s", std::string(3000, 'x')});
    EXPECT_EQ(codePoints(longText), 1900u);
    EXPECT_TRUE(longText.ends_with("…"));
    // Cuts fall between characters, never inside one.
    const std::string hangul = notificationText({NotifyEvent::Crashed, "s", [] {
                                                     std::string s;
                                                     for (int i = 0; i < 2000; ++i) s += "가";
                                                     return s;
                                                 }()});
    EXPECT_EQ(codePoints(hangul), 1900u);
    EXPECT_TRUE(nlohmann::json(hangul).dump().size() > 0);  // valid UTF-8, or dump would throw
}

TEST(NotifySettingsJSON, RoundTripsAndReadsLeniently) {
    NotifySettings s;
    s.webhook = "https://discord.com/api/webhooks/1/SECRETabcdefgh";
    s.set(NotifyEvent::Crashed, true);
    s.set(NotifyEvent::PlayerLeft, true);
    const auto doc = toJSON(s);
    EXPECT_EQ(doc.dump(), R"({"webhook":"https://discord.com/api/webhooks/1/SECRETabcdefgh","events":["crashed","playerLeft"]})");
    EXPECT_EQ(notifySettingsFromJSON(nlohmann::json::parse(doc.dump())), s);

    // No events key: the default set, which leaves out players coming and going.
    const auto defaults = notifySettingsFromJSON(nlohmann::json::parse(R"({"webhook": 5})"));
    EXPECT_EQ(defaults, defaultNotifySettings());
    EXPECT_TRUE(defaults.wants(NotifyEvent::Crashed));
    EXPECT_FALSE(defaults.wants(NotifyEvent::PlayerJoined));

    const auto odd = notifySettingsFromJSON(nlohmann::json::parse(R"({"events": ["stopped", "dancing", 3]})"));
    EXPECT_EQ(odd.webhook, "");
    EXPECT_TRUE(odd.wants(NotifyEvent::Stopped));
    EXPECT_EQ(toJSON(odd)["events"].size(), 1u);
}

TEST(NotifySettingsChange, KeepsTheSecretUnlessReplacedAndRefusesBadInput) {
    NotifySettings current = defaultNotifySettings();
    current.webhook = "https://discord.com/api/webhooks/1/SECRETabcdefgh";

    auto kept = applyNotifyChange(current, nlohmann::json::parse(R"({"events": ["gaveUp"]})"), false);
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->webhook, current.webhook);
    EXPECT_TRUE(kept->wants(NotifyEvent::GaveUp));
    EXPECT_FALSE(kept->wants(NotifyEvent::Crashed));

    auto cleared = applyNotifyChange(current, nlohmann::json::parse(R"({"webhook": "  "})"), false);
    ASSERT_TRUE(cleared.has_value());
    EXPECT_EQ(cleared->webhook, "");
    EXPECT_EQ(cleared->events, current.events);

    auto replaced = applyNotifyChange(current, {{"webhook", " https://example.com/hook/NEWsecretwxyz "}}, false);
    ASSERT_TRUE(replaced.has_value());
    EXPECT_EQ(replaced->webhook, "https://example.com/hook/NEWsecretwxyz");

    for (const char* bad : {R"({"webhook": "http://example.com/hook/SECRET"})", R"({"webhook": 1})",
                            R"({"events": ["started", "exploded"]})", R"({"events": "started"})", R"([])"}) {
        SCOPED_TRACE(bad);
        auto out = applyNotifyChange(current, nlohmann::json::parse(bad), false);
        ASSERT_FALSE(out.has_value());
        EXPECT_TRUE(has<BadRequest>(out.error()));
        EXPECT_EQ(out.error().message().find("SECRET"), std::string::npos);
    }

    const std::string view = notifySettingsView(current).dump();
    EXPECT_EQ(view.find("SECRET"), std::string::npos) << view;
    EXPECT_NE(view.find("https://discord.com/api/webhooks/…/efgh"), std::string::npos) << view;
    EXPECT_NE(view.find(R"("configured":true)"), std::string::npos) << view;
}

}  // namespace
}  // namespace bv
