#include "content/query_translation.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/korean_dictionary.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/install_fixture.h"
#include "tests/fakes/net_timings_guard.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using test::EnvGuard;
using test::FakeHttpServer;
using test::FakeReply;
using test::TempDir;
using namespace std::chrono_literals;

std::string mtAnswer(const std::string& text, bool quotaFinished = false) {
    return nlohmann::json{{"responseData", {{"translatedText", text}, {"match", 1}}},
                          {"responseStatus", 200},
                          {"quotaFinished", quotaFinished}}
        .dump();
}

// Text in, text out.
struct TextCase {
    const char* in;
    const char* out;
};

// A data folder and a translation service on loopback; the in-memory caches
// start empty as after a restart.
class QueryTranslation : public ::testing::Test {
protected:
    QueryTranslation() { forgetTrCachesForTests(); }
    ~QueryTranslation() override { forgetTrCachesForTests(); }

    nlohmann::json cacheFile() const {
        nlohmann::json doc;
        const std::string text = test::readFile(trCachePath(dir.path()));
        return text.empty() ? doc : nlohmann::json::parse(text);
    }
    TranslatedQuery translate(std::string_view query) { return translateQuery(dir.path(), query); }

    TempDir dir;
    FakeHttpServer mymemory;
    EnvGuard url{"BV_MYMEMORY_URL", mymemory.base()};
    EnvGuard contact{"BV_CONTACT_EMAIL", "tester@example.test"};
};

TEST(KoreanDictionary, HoldsEveryTermOnce) {
    EXPECT_EQ(koreanDictionarySize(), 230u);
    for (auto [ko, en] : {TextCase{"최적화", "optimization"}, TextCase{"청크 미리 생성", "chunky"},
                          TextCase{"알렉스 몹", "alex's mobs"}, TextCase{"패브릭 api", "fabric api"},
                          TextCase{"심플 보이스챗", "simple voice chat"}, TextCase{"땅", "land claim"},
                          TextCase{"미스틱몹", "mythicmobs"}}) {
        auto hit = koreanDictionaryEntry(ko);
        ASSERT_TRUE(hit) << ko;
        EXPECT_EQ(*hit, en) << ko;
    }
    EXPECT_FALSE(koreanDictionaryEntry("용광로"));
    EXPECT_FALSE(koreanDictionaryEntry(""));
}

TEST(QueryWords, SearchTokensDropNoiseWords) {
    struct Case {
        const char* text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"건축 모드", {"건축"}},
        {"모드 플러그인 모드팩", {}},
        {"건축모드팩", {"건축"}},
        {"체스트샵플러그인", {"체스트샵"}},
        // only the first noise word that applies goes, once
        {"플러그인모드", {"플러그인"}},
        // the front must be Korean for an ending to go
        {"xmod모드", {"xmod모드"}},
        {"ㅋ모드", {"ㅋ"}},
        {"  미니맵\t\u3000sodium  ", {"미니맵", "sodium"}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(searchTokens(c.text), c.words) << c.text;
}

TEST(QueryWords, DictLookupStripsOneParticle) {
    struct Case {
        const char* term;
        std::optional<std::string> english;
    };
    const Case cases[] = {
        {"미니맵", "minimap"},   {"미니맵을", "minimap"},   {"바이옴으로", "biomes"},   {"던전에서", "dungeons"},
        {"말이랑", "horses"},     {"월드 에딧을", "worldedit"}, {"배가", "boats"},         {"미니맵을을", std::nullopt},
        {"이", std::nullopt},     {"용광로", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(dictLookup(c.term), c.english) << c.term;
}

TEST(QueryWords, DictTranslateTriesLongestPhraseFirst) {
    const TextCase cases[] = {
        {"월드 에딧", "worldedit"},
        {"월드에딧", "worldedit"},
        {"청크 미리 생성", "chunky"},
        {"땅 보호", "land claim"},
        {"바이옴 오 플렌티 모드", "biomes o plenty"},
        {"레시피 보기", "recipe viewer"},
        {"소피스티케이티드 백팩 건축", "sophisticated backpacks building"},
        // words joined without their blanks
        {"월드 가드", "worldguard"},
        {"보이스 챗을", "voice chat"},
        {"건축 용광로 미니맵을", "building 용광로 minimap"},
        {"sodium 최적화", "sodium optimization"},
    };
    for (const auto& c : cases) EXPECT_EQ(dictTranslate(c.in), c.out) << c.in;
}

TEST(QueryWords, CleanEnglishQuery) {
    const TextCase cases[] = {
        {"The Sodium Mod!", "sodium"},
        {"Farmer's Delight", "farmer's delight"},
        {"x-ray  (Minecraft) plugins", "x-ray"},
        {"a map of the world", "map world"},
        {"Über 건축", "ber"},
        {"mods", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cleanEnglishQuery(c.in), c.out) << c.in;
}

TEST_F(QueryTranslation, DictionaryQueriesNeedNoService) {
    const TextCase cases[] = {
        {"건축 모드", "building"},
        {"미니맵을", "minimap"},
        {"월드 에딧", "worldedit"},
        {"월드에딧", "worldedit"},
        {"청크 미리 생성", "chunky"},
        {"Sodium 최적화", "sodium optimization"},
        {"  음성   채팅  플러그인 ", "voice chat"},
        {"minecraft 알렉스 몹", "alex's mobs"},
        {"한글 모드팩", "korean"},
    };
    for (const auto& c : cases) {
        const TranslatedQuery got = translate(c.in);
        EXPECT_EQ(got.query, c.out) << c.in;
        EXPECT_EQ(got.via, "dict") << c.in;
    }
    EXPECT_EQ(mymemory.hits("/get"), 0);
    EXPECT_EQ(cacheFile()["음성 채팅 플러그인"], (nlohmann::json{{"en", "voice chat"}, {"via", "dict"}}));
}

TEST_F(QueryTranslation, TextWithoutHangulIsLeftAlone) {
    for (const char* query : {"Sodium", "JEI mod", "", "x-ray+"}) {
        const TranslatedQuery got = translate(query);
        EXPECT_EQ(got.query, query);
        EXPECT_EQ(got.via, "");
    }
    EXPECT_EQ(translate("  fabric   api ").query, "fabric api");
    EXPECT_FALSE(std::filesystem::exists(trCachePath(dir.path())));
}

TEST_F(QueryTranslation, UnknownWordsGoToTheServiceAndTheAnswerIsRemembered) {
    std::mutex mu;
    std::vector<httplib::Params> asked;
    mymemory.handle("/get", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(mu);
        asked.push_back(req.params);
        res.set_content(mtAnswer("  Building the Blast Furnace Mod "), "application/json");
    });

    const TranslatedQuery got = translate("건축 용광로 모드");
    EXPECT_EQ(got.query, "building blast furnace");
    EXPECT_EQ(got.via, "mt");
    ASSERT_EQ(asked.size(), 1u);
    const auto& params = asked[0];
    EXPECT_EQ(params.find("q")->second, "건축 용광로");
    EXPECT_EQ(params.find("langpair")->second, "ko|en");
    EXPECT_EQ(params.find("de")->second, "tester@example.test");

    // Answered from memory, then from the file after a restart with the service gone.
    EXPECT_EQ(translate("건축  용광로 모드").query, "building blast furnace");
    forgetTrCachesForTests();
    EnvGuard gone("BV_MYMEMORY_URL", "http://127.0.0.1:" + std::to_string(test::unusedPort()));
    const TranslatedQuery again = translate("건축 용광로 모드");
    EXPECT_EQ(again.query, "building blast furnace");
    EXPECT_EQ(again.via, "mt");
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_EQ(cacheFile()["건축 용광로 모드"]["via"], "mt");
}

TEST_F(QueryTranslation, FailedServiceLeavesTheKnownWordsUncached) {
    auto reply = [](int status, std::string body) {
        FakeReply r;
        r.status = status;
        r.body = std::move(body);
        return r;
    };
    struct Case {
        const char* what;
        FakeReply reply;
        bool quota;
    };
    const Case cases[] = {
        {"server error", reply(500, mtAnswer("Building furnace")), false},
        {"not JSON", reply(200, "<html>busy</html>"), false},
        {"wrong shape", reply(200, R"({"responseData":"Building furnace"})"), false},
        {"text not a string", reply(200, R"({"responseData":{"translatedText":7}})"), false},
        {"quota flag", reply(200, mtAnswer("Building furnace", true)), true},
        {"quota warning",
         reply(200, mtAnswer("MYMEMORY WARNING: YOU USED ALL AVAILABLE FREE TRANSLATIONS FOR TODAY.")), true},
        {"length limit", reply(200, mtAnswer("Query length limit exceeded. Max allowed query : 500 chars")), true},
        {"still Korean", reply(200, mtAnswer("건축 용광로")), false},
        {"empty", reply(200, mtAnswer("   ")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        mymemory.reply("/get", c.reply);
        const int before = mymemory.hits("/get");

        auto direct = machineTranslate("건축 용광로");
        EXPECT_EQ(has<QuotaExhausted>(direct ? Error() : direct.error()), c.quota);
        if (c.quota) {
            EXPECT_EQ(direct.error().message(), "오늘 번역 사용량을 다 썼습니다");
        }

        const TranslatedQuery got = translate("건축 용광로 모드");
        EXPECT_EQ(got.query, "building");
        EXPECT_EQ(got.via, "dict");
        // not remembered: the next search asks again
        translate("건축 용광로 모드");
        EXPECT_EQ(mymemory.hits("/get"), before + 3);
        EXPECT_FALSE(cacheFile().contains("건축 용광로 모드"));
    }

    // Nothing known either: the search runs with the text as typed.
    const TranslatedQuery none = translate(" 용광로   모드 ");
    EXPECT_EQ(none.query, "용광로 모드");
    EXPECT_EQ(none.via, "");
}

TEST_F(QueryTranslation, SlowServiceIsGivenUpOnInTime) {
    test::NetTimingsGuard net;
    net->translateExchange = 400ms;
    FakeReply stall;
    stall.mode = FakeReply::Mode::StallAfterHeaders;
    stall.body = mtAnswer("Building furnace");
    mymemory.reply("/get", stall);

    const auto start = std::chrono::steady_clock::now();
    auto direct = machineTranslate("건축 용광로");
    ASSERT_FALSE(direct);
    EXPECT_TRUE(has<Timeout>(direct.error())) << direct.error().message();
    EXPECT_TRUE(containsHangul(direct.error().message())) << direct.error().message();

    const TranslatedQuery got = translate("건축 용광로");
    EXPECT_EQ(got.query, "building");
    EXPECT_EQ(got.via, "dict");
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

TEST_F(QueryTranslation, LongTextIsCutBeforeSending) {
    std::string sent;
    mymemory.handle("/get", [&](const httplib::Request& req, httplib::Response& res) {
        sent = req.get_param_value("q");
        res.set_content(mtAnswer("furnace"), "application/json");
    });
    std::string query;
    for (int i = 0; i < 200; ++i) query += "용";  // 600 bytes
    EXPECT_EQ(translate(query).via, "mt");
    EXPECT_EQ(sent.size(), 399u);  // 133 whole characters, none cut in two
    EXPECT_EQ(sent, query.substr(0, 399));
}

TEST_F(QueryTranslation, CacheIsDroppedWhenItOutgrowsItsLimit) {
    auto fill = [&](size_t entries) {
        nlohmann::json doc = nlohmann::json::object();
        for (size_t i = 0; i < entries; ++i) doc["검색 " + std::to_string(i)] = {{"en", "q"}, {"via", "mt"}};
        test::writeFile(trCachePath(dir.path()), doc.dump());
        forgetTrCachesForTests();
    };

    fill(kTrCacheLimit - 1);
    translate("건축");
    EXPECT_EQ(cacheFile().size(), kTrCacheLimit);
    EXPECT_EQ(cacheFile()["건축"]["en"], "building");

    translate("미니맵");  // one over the limit: all of it goes, the new entry too
    EXPECT_EQ(cacheFile(), nlohmann::json::object());
    EXPECT_EQ(translate("미니맵").query, "minimap");
    EXPECT_EQ(cacheFile().size(), 1u);
}

TEST_F(QueryTranslation, UnreadableCacheFileCountsAsEmpty) {
    for (const char* broken : {"{not json", R"({"건축":{"en":1,"via":"dict"}})", "[1,2]"}) {
        test::writeFile(trCachePath(dir.path()), broken);
        EXPECT_TRUE(loadTrCache(dir.path()).empty()) << broken;
        forgetTrCachesForTests();
        EXPECT_EQ(translate("건축 모드").query, "building") << broken;
        EXPECT_EQ(cacheFile(), (nlohmann::json{{"건축 모드", {{"en", "building"}, {"via", "dict"}}}})) << broken;
    }
}

TEST_F(QueryTranslation, ConcurrentSearchesAllLand) {
    const std::vector<std::string> queries = {"건축", "미니맵", "월드에딧", "청크", "보스", "던전", "마법", "요리"};
    std::vector<std::jthread> threads;
    for (const auto& q : queries)
        threads.emplace_back([&, q] {
            for (int i = 0; i < 20; ++i) EXPECT_EQ(translate(q).via, "dict");
        });
    threads.clear();
    forgetTrCachesForTests();
    EXPECT_EQ(loadTrCache(dir.path()).size(), queries.size());
}

}  // namespace
}  // namespace bv
