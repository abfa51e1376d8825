// The Korean item list: which language keys become items, and the route of
// the real program with the version manifest and asset services faked.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "content/items.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_version_services.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A slice of a real ko_kr.json: items, blocks, both, and the block-only
// variants that must not be offered.
const char* const kLanguage = R"({
  "block.minecraft.cobblestone": "조약돌 블록",
  "item.minecraft.cobblestone": "조약돌",
  "item.minecraft.diamond": "다이아몬드",
  "item.minecraft.diamond_sword": "다이아몬드 검",
  "block.minecraft.pumpkin_stem": "호박 줄기",
  "block.minecraft.attached_pumpkin_stem": "연결된 호박 줄기",
  "block.minecraft.melon_stem": "수박 줄기",
  "block.minecraft.crimson_stem": "진홍빛 자루",
  "block.minecraft.warped_stem": "뒤틀린 자루",
  "block.minecraft.stripped_crimson_stem": "껍질 벗긴 진홍빛 자루",
  "block.minecraft.crimson_hyphae": "진홍빛 균사",
  "block.minecraft.oak_sign": "참나무 표지판",
  "block.minecraft.oak_wall_sign": "벽에 붙은 참나무 표지판",
  "block.minecraft.cobblestone_wall": "조약돌 담장",
  "block.minecraft.wall_torch": "벽 횃불",
  "block.minecraft.potted_poppy": "화분에 심은 양귀비",
  "block.minecraft.candle_cake": "양초 케이크",
  "block.minecraft.red_candle_cake": "빨간색 양초 케이크",
  "block.minecraft.water": "물",
  "block.minecraft.light_gray_wall_banner": "회색 벽 현수막",
  "block.minecraft.banner.base.black": "검은색 바탕",
  "item.minecraft.potion.effect.water": "물병",
  "block.minecraft.torch": "횃불",
  "item.minecraft.torch": "횃불 아이템",
  "entity.minecraft.zombie": "좀비",
  "item.minecraft.apple": "사과",
  "item.minecraft.bread": 7
})";

std::map<std::string, std::string> byId(const std::vector<ItemName>& items) {
    std::map<std::string, std::string> out;
    for (const auto& i : items) out[i.id] = i.name;
    return out;
}

TEST(ItemsFromLanguage, KeepsWhatCanBeHeldAndPrefersItemTexts) {
    const auto names = byId(itemsFromLanguage(json::parse(kLanguage)));
    struct Case {
        const char* id;
        const char* name;  // nullptr: not offered
    };
    const Case cases[] = {
        {"diamond", "다이아몬드"},
        {"diamond_sword", "다이아몬드 검"},
        {"cobblestone", "조약돌"},  // block key first, item key wins
        {"torch", "횃불 아이템"},  // item key last, still wins
        {"crimson_stem", "진홍빛 자루"},
        {"warped_stem", "뒤틀린 자루"},
        {"stripped_crimson_stem", "껍질 벗긴 진홍빛 자루"},
        {"crimson_hyphae", "진홍빛 균사"},
        {"cobblestone_wall", "조약돌 담장"},
        {"oak_sign", "참나무 표지판"},
        {"candle_cake", "양초 케이크"},
        {"apple", "사과"},
        {"pumpkin_stem", nullptr},
        {"melon_stem", nullptr},
        {"attached_pumpkin_stem", nullptr},
        {"oak_wall_sign", nullptr},
        {"wall_torch", nullptr},
        {"potted_poppy", nullptr},
        {"red_candle_cake", nullptr},
        {"water", nullptr},
        {"light_gray_wall_banner", nullptr},
        {"banner.base.black", nullptr},
        {"potion.effect.water", nullptr},
        {"zombie", nullptr},
        {"bread", nullptr},  // not a text
    };
    for (const auto& c : cases) {
        auto found = names.find(c.id);
        if (c.name == nullptr) {
            EXPECT_EQ(found, names.end()) << c.id;
        } else {
            ASSERT_NE(found, names.end()) << c.id;
            EXPECT_EQ(found->second, c.name) << c.id;
        }
    }
    EXPECT_EQ(names.size(), 12u);

    // The same keys in the other order give the same texts.
    const auto flipped = byId(itemsFromLanguage(json::parse(R"({"item.minecraft.torch": "횃불 아이템",
        "block.minecraft.torch": "횃불", "item.minecraft.cobblestone": "조약돌", "block.minecraft.cobblestone": "조약돌 블록"})")));
    EXPECT_EQ(flipped.at("torch"), "횃불 아이템");
    EXPECT_EQ(flipped.at("cobblestone"), "조약돌");
}

TEST(ItemsFromLanguage, SortsByTheBytesOfTheName) {
    const auto items = itemsFromLanguage(json::parse(R"({
        "item.minecraft.b": "하프", "item.minecraft.a": "가위", "item.minecraft.c": "Zebra",
        "item.minecraft.d": "apple", "item.minecraft.e": "나무", "item.minecraft.f": "가"})"));
    std::vector<std::string> names;
    for (const auto& i : items) names.push_back(i.name);
    // Upper-case Latin, lower-case Latin, then Hangul in code point order.
    EXPECT_EQ(names, (std::vector<std::string>{"Zebra", "apple", "가", "가위", "나무", "하프"}));
}

class ItemRoutes : public ::testing::Test {
protected:
    fs::path data() const { return dir / "data"; }
    fs::path cacheFile(const std::string& version) const {
        return data() / "cache" / ("items-ko_kr-" + version + ".json");
    }
    void writeServers() {
        test::writeFile(data() / "manager.json",
                        test::registryFile({test::serverRecord("modern", "paper", {{"mcVersion", "1.21.4"}}),
                                            test::serverRecord("old", "paper", {{"mcVersion", "1.12.2"}}),
                                            test::serverRecord("be", "bedrock", {{"mcVersion", "1.21.50.07"}})})
                            .dump());
    }
    static json items(const test::AppProcess& app, const std::string& id) {
        const auto got = app.get("/api/servers/" + id + "/items");
        if (!got) {
            ADD_FAILURE() << "no answer for " << id;
            return json();
        }
        EXPECT_EQ(got->status, 200) << got->body;
        return json::parse(got->body);
    }
    test::TempDir dir;
};

TEST_F(ItemRoutes, BuildsKeepsAndReadsBackTheList) {
    writeServers();
    const json expected = json::parse(R"([{"id":"diamond","name":"다이아몬드"},{"id":"cobblestone","name":"조약돌"}])");
    {
        test::FakeVersionServices services;
        services.setKoreanLanguage(R"({"item.minecraft.diamond":"다이아몬드","block.minecraft.cobblestone":"조약돌",
                                       "block.minecraft.pumpkin_stem":"호박 줄기"})");
        test::AppProcess app(data());
        const json answer = items(app, "modern");
        EXPECT_EQ(answer, json({{"items", expected}}));
        EXPECT_EQ(json::parse(test::readFile(cacheFile("1.21.4"))), expected);
        // Indented, as every file the program writes.
        EXPECT_NE(test::readFile(cacheFile("1.21.4")).find("\n  {"), std::string::npos);

        // The manifest's newest release stands in for a Bedrock server.
        EXPECT_EQ(items(app, "be"), json({{"items", expected}}));
        EXPECT_TRUE(fs::exists(cacheFile("1.21.10")));

        EXPECT_EQ(items(app, "old"), json({{"items", json::array()}}));
        EXPECT_FALSE(fs::exists(cacheFile("1.12.2")));

        // Within one run the list is fetched once per version.
        const int fetched = services.http().hits(test::FakeVersionServices::kAssetIndexPath);
        EXPECT_EQ(items(app, "modern")["items"], expected);
        EXPECT_EQ(services.http().hits(test::FakeVersionServices::kAssetIndexPath), fetched);
    }
    // The services are gone: a fresh program answers from the cache file.
    fs::remove(data() / ".rovo-url");  // so the address read is the new program's
    test::AppProcess again(data());
    EXPECT_EQ(items(again, "modern"), json({{"items", expected}}));
}

TEST_F(ItemRoutes, NoKoreanFileOrNoServiceIsAnErrorField) {
    writeServers();
    {
        test::FakeVersionServices services;
        services.setKoreanLanguage(std::nullopt);
        test::AppProcess app(data());
        EXPECT_EQ(items(app, "modern"), json({{"items", json::array()}, {"error", "한국어 언어 파일 없음"}}));
        EXPECT_FALSE(fs::exists(cacheFile("1.21.4")));
    }
    fs::remove(data() / ".rovo-url");
    // Nothing answers: still 200, with the network failure as the error and
    // an empty list for the Bedrock server, whose version cannot be known.
    test::AppProcess offline(data());
    const json answer = items(offline, "modern");
    EXPECT_EQ(answer["items"], json::array());
    EXPECT_FALSE(answer.value("error", "").empty()) << answer;
    EXPECT_EQ(items(offline, "be"), json({{"items", json::array()}}));
}

}  // namespace
}  // namespace bv
