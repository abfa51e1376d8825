// Version lists of every server type against fake services on loopback.
#include "provision/versions.h"

#include <gtest/gtest.h>

#include "core/cache.h"
#include "tests/fakes/fake_version_services.h"

namespace bv {
namespace {

using test::FakeVersionServices;
using Fake = FakeVersionServices;

// "id", "id [tag]", "id (unstable)": one line per option, easy to compare.
std::vector<std::string> show(const std::vector<VersionOption>& options) {
    std::vector<std::string> out;
    for (const auto& o : options) {
        std::string line = o.id;
        // The unstable marker is added before the tag, giving lines such as "0.16.10 (unstable)
        // [tag]".
        if (!o.stable) line += " (unstable)";
        if (!o.tag.empty()) line += " [" + o.tag + "]";
        out.push_back(line);
    }
    return out;
}

std::vector<std::string> show(const Result<std::vector<VersionOption>>& options) {
    // gtest builds the streamed message only when the check fails, so error() is read only for a
    // failed Result. A failure yields an empty list, which makes the caller's comparison fail as
    // well.
    EXPECT_TRUE(options) << options.error().message();
    return options ? show(*options) : std::vector<std::string>{};
}

using Lines = std::vector<std::string>;

// Clears the cache around each test, like the route fixture, so counts and replies in one test
// cannot leak into another.
class Versions : public ::testing::Test {
protected:
    Versions() { clearCacheForTests(); }
    ~Versions() override { clearCacheForTests(); }

    std::string host() const { return fake.url("").substr(std::string("http://").size()); }

    Fake fake;
};

TEST_F(Versions, PlainReleasesOnlyNewestFirst) {
    // Lists keep plain releases only, newest first. Spigot's list is vanilla's without 1.7.10: 10
    // entries against 11.
    EXPECT_EQ(show(listGameVersions("paper")),
              (Lines{"1.21.10", "1.21.9", "1.21.4", "1.21", "1.20.6", "1.20.4", "1.8.8"}));
    EXPECT_EQ(show(listGameVersions("purpur")), (Lines{"1.21.4", "1.21.3", "1.20.4", "1.16.5", "1.14.1"}));
    EXPECT_EQ(show(listGameVersions("vanilla")), (Lines{"1.21.10", "1.21.9", "1.21.4", "1.20.6", "1.20.4", "1.18.2",
                                                        "1.17.1", "1.16.5", "1.12.2", "1.8.9", "1.7.10"}));
    EXPECT_EQ(show(listGameVersions("spigot")), (Lines{"1.21.10", "1.21.9", "1.21.4", "1.20.6", "1.20.4", "1.18.2",
                                                       "1.17.1", "1.16.5", "1.12.2", "1.8.9"}));
    EXPECT_EQ(show(listGameVersions("fabric")), (Lines{"1.21.4", "1.21.3", "1.20.1"}));
}

TEST_F(Versions, PlainReleaseNumbers) {
    // A plain release takes at least two dot-separated groups of ASCII digits. "1" has one group,
    // "1..2" has an empty one, and blanks, a newline or full-width digits all fail.
    for (const char* yes : {"1.21", "1.21.10", "26.1", "0.0"}) EXPECT_TRUE(isPlainRelease(yes)) << yes;
    for (const char* no : {"", "1", "1.", ".1", "1..2", "1.21-rc1", "b1.7", "1.21 ", " 1.21", "1.21\n", "１.２"})
        EXPECT_FALSE(isPlainRelease(no)) << no;
}

TEST_F(Versions, MojangDescriptorCarriesServerDownloadAndJava) {
    // For 1.21.4 the descriptor gives Java 21, a server URL on the fake that contains the
    // 40-character sha1, a size equal to the fake jar body, and asset index "19".
    auto v = getMojangVersion("1.21.4");
    ASSERT_TRUE(v) << v.error().message();
    EXPECT_EQ(v->javaMajorVersion, 21);
    EXPECT_EQ(v->server.url, fake.url(Fake::serverJarPath("1.21.4")));
    EXPECT_EQ(v->server.sha1.size(), 40u);
    EXPECT_NE(v->server.url.find(v->server.sha1), std::string::npos);
    EXPECT_EQ(v->server.size, static_cast<std::int64_t>(Fake::serverJarBody("1.21.4").size()));
    EXPECT_EQ(v->assetIndex.id, "19");

    // A version without a server download still succeeds, with an empty URL, so callers must check
    // the URL itself.
    auto old = getMojangVersion("b1.7.3");
    ASSERT_TRUE(old);
    EXPECT_TRUE(old->server.url.empty());

    // Unknown ids, the empty one and one with a trailing blank included, fail with the not-found
    // message that embeds the id.
    for (const char* missing : {"9.9", "", "1.21.4 "}) {
        auto none = getMojangVersion(missing);
        ASSERT_FALSE(none);
        EXPECT_EQ(none.error().message(), fmt::format("마인크래프트 {} 버전을 찾을 수 없습니다", missing));
    }
    auto manifest = getMojangManifest();
    ASSERT_TRUE(manifest);
    EXPECT_EQ(manifest->latestRelease, "1.21.10");
    EXPECT_EQ(manifest->latestSnapshot, "25w02a");
}

TEST_F(Versions, PaperBuildPrefersNewestStable) {
    // A stable build wins over a newer unstable one, with the channel compared in any letter case.
    // 5 (stable) and 4 (STABLE) are the candidates, and the higher id, 5, wins over 7 (BETA).
    fake.setPaperBuilds("1.21.10", {{3, "ALPHA"}, {5, "stable"}, {7, "BETA"}, {4, "STABLE"}});
    auto build = paperBuild("1.21.10");
    ASSERT_TRUE(build) << build.error().message();
    EXPECT_EQ(build->id, 5);  // channel compared without letter case
    const fillDownload& jar = build->downloads.at("server:default");
    EXPECT_EQ(jar.name, Fake::paperJarName("1.21.10", 5));
    EXPECT_EQ(jar.checksums.at("sha256").size(), 64u);
    EXPECT_TRUE(jar.url.starts_with(fake.url("/v1/objects/")));

    // With no stable build, the highest id wins in any order: 3 out of 1, 3, 2.
    fake.setPaperBuilds("1.21.11", {{1, "ALPHA"}, {3, "BETA"}, {2, "BETA"}});
    ASSERT_TRUE(paperBuild("1.21.11"));
    EXPECT_EQ(paperBuild("1.21.11")->id, 3);

    // An empty build list is an error of its own, not a 404.
    fake.setPaperBuilds("1.22", {});
    auto none = paperBuild("1.22");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Paper 1.22 빌드가 아직 없습니다");

    // Versions the service does not know, including odd texts, end in its 404.
    for (const char* odd : {"1.99", "", "1.21 4", "../x"}) {
        auto missing = paperBuild(odd);
        ASSERT_FALSE(missing) << odd;
        EXPECT_EQ(missing.error().message(), host() + "에서 파일을 찾을 수 없습니다 (404)") << odd;
    }
}

TEST_F(Versions, FabricLoadersStableFirstAndFirstRecommended) {
    // Stable loaders come first, and the first stable one gets the recommended tag. The unstable
    // 0.16.10 goes last with the beta tag, though its number is higher.
    EXPECT_EQ(show(fabricLoaders()), (Lines{"0.16.9 [추천]", "0.16.8", "0.16.10 (unstable) [베타]"}));
    EXPECT_EQ(fabricInstaller().value(), "1.0.1");
    // The same loader list whatever the game version.
    EXPECT_EQ(show(listLoaderVersions("fabric", "1.20.1")), show(listLoaderVersions("fabric", "")));
}

TEST_F(Versions, FabricWithoutStableEntries) {
    // With no stable loader, the first entry still gets the recommended tag. The installer falls
    // back to the first entry, 1.1.0, and an empty installer list is an error.
    fake.setFabricLoaders({{"0.17.0-beta.2", false}, {"0.17.0-beta.1", false}});
    EXPECT_EQ(show(fabricLoaders()), (Lines{"0.17.0-beta.2 (unstable) [추천]", "0.17.0-beta.1 (unstable) [베타]"}));
    fake.setFabricInstallers({{"1.1.0", false}, {"1.0.9", false}});
    EXPECT_EQ(fabricInstaller().value(), "1.1.0");
    fake.setFabricInstallers({});
    auto none = fabricInstaller();
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().message(), "Fabric 설치기 정보를 찾을 수 없습니다");
}

TEST_F(Versions, ForgeGroupsBadgesAndSkipsOldGames) {
    auto forge = forgeAll();
    ASSERT_TRUE(forge) << forge.error().message();
    // Builds are grouped per game, and games below 1.12.2 are dropped. In each game the
    // recommended build comes first and the latest second, then the rest. 1.21.4 has only a latest
    // build.
    EXPECT_EQ(forge->games, (Lines{"1.21.10", "1.21.9", "1.21.4", "1.20.1", "1.12.2"}));  // nothing below 1.12.2
    EXPECT_EQ(show(forge->byGame.at("1.20.1")),
              (Lines{"1.20.1-47.3.0 [추천]", "1.20.1-47.3.22 [최신]", "1.20.1-47.2.0"}));
    EXPECT_EQ(show(forge->byGame.at("1.12.2")), (Lines{"1.12.2-14.23.5.2859 [추천]", "1.12.2-14.23.5.2860 [최신]"}));
    EXPECT_EQ(show(forge->byGame.at("1.21.4")), (Lines{"1.21.4-54.0.16 [최신]"}));
    EXPECT_EQ(show(listGameVersions("forge")), forge->games);
    EXPECT_EQ(show(listLoaderVersions("forge", "1.20.1")), show(forge->byGame.at("1.20.1")));
    // Games without builds give a successful empty list, so dereferencing the result is fine here.
    for (const char* none : {"1.7.10", "1.99", "", "b1.7"}) EXPECT_TRUE(listLoaderVersions("forge", none)->empty());
}

TEST_F(Versions, ForgeOddVersionStringsAndGameSuffix) {
    fake.setForgeVersions({"1.20.1", "b1.7-1.0", "1.7.10_pre4-10.12.2.1149-prerelease", "-47.1.0", "1.12.2-14.23.5.2861-1.12.2",
                           "1.12.2-14.23.5.2862", "1.12.2-", "1.12.1-14.22.1.2485"});
    fake.setForgePromotions({{"1.12.2-recommended", "14.23.5.2861"}, {"1.12.2-latest", "14.23.5.2862"}});
    auto forge = forgeAll();
    ASSERT_TRUE(forge);
    // Only 1.12.2 is left. The other strings have no dash, a non-plain game part such as "b1.7" or
    // "1.7.10_pre4", an empty game part, or a game below 1.12.2.
    EXPECT_EQ(forge->games, (Lines{"1.12.2"}));
    // The "-1.12.2" suffix is ignored when matching the promotion; an empty
    // Forge part never matches a missing one.
    EXPECT_EQ(show(forge->byGame.at("1.12.2")),
              (Lines{"1.12.2-14.23.5.2861-1.12.2 [추천]", "1.12.2-14.23.5.2862 [최신]", "1.12.2-"}));
}

TEST_F(Versions, ForgeRecommendedBuildLeadsAManyBuildList) {
    std::vector<std::string> versions;
    for (int i = 0; i < 300; ++i) versions.push_back(fmt::format("1.20.1-47.1.{}", i));
    fake.setForgeVersions(versions);
    fake.setForgePromotions({{"1.20.1-recommended", "47.1.3"}, {"1.20.1-latest", "47.1.299"}});
    // All 300 builds stay at this level; only the route cuts the list to 60.
    auto list = listLoaderVersions("forge", "1.20.1");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 300u);
    const std::vector<VersionOption> head(list->begin(), list->begin() + 4);
    // The recommended 47.1.3 leads, then latest 47.1.299, then numeric descent, 298, 297 and on
    // down to 47.1.0 last.
    EXPECT_EQ(show(head),
              (Lines{"1.20.1-47.1.3 [추천]", "1.20.1-47.1.299 [최신]", "1.20.1-47.1.298", "1.20.1-47.1.297"}));
    EXPECT_EQ(list->back().id, "1.20.1-47.1.0");
}

TEST_F(Versions, ForgeWithoutPromotionsHasNoBadges) {
    // Without promotions there are no tags, and builds run newest first by number: 47.3.22,
    // 47.3.0, 47.2.0. Promotions that are not a map are tolerated too.
    fake.http().replyJSON(Fake::kForgePromotionsPath, "gone", 404);
    auto forge = forgeAll();
    ASSERT_TRUE(forge) << forge.error().message();
    EXPECT_EQ(show(forge->byGame.at("1.20.1")), (Lines{"1.20.1-47.3.22", "1.20.1-47.3.0", "1.20.1-47.2.0"}));
    fake.http().replyJSON(Fake::kForgePromotionsPath, R"({"promos": ["not", "a", "map"]})");
    EXPECT_TRUE(forgeAll());
}

TEST_F(Versions, NeoforgeGameVersionOfABuild) {
    const std::pair<const char*, const char*> cases[] = {
        {"21.1.77", "1.21.1"},     {"21.0.167", "1.21"},        {"20.2.86-beta", "1.20.2"},
        {"20.4.237", "1.20.4"},    {"26.1.0.5", "26.1"},        {"26.1.2.4", "26.1.2"},
        {"26.1.2", "26.1"},        {"26.1.0.0-alpha.1+snapshot-1", "26.1"},
        {"21.1.77+extra", "1.21.1"}, {"47.1", ""},              {"", ""},
        {"21", ""},                {"...", "1.."},              {"99999999999999999999.1.2.3", "99999999999999999999.1.2"},
    };
    for (const auto& [version, game] : cases) EXPECT_EQ(neoforgeMC(version), game) << version;
}

TEST_F(Versions, NeoforgeStableFirstWithBetaBadges) {
    auto neo = neoforgeAll();
    ASSERT_TRUE(neo) << neo.error().message();
    // Games run newest first, so 26.x comes before 1.21.x.
    EXPECT_EQ(neo->games, (Lines{"26.1.2", "26.1", "1.21.4", "1.21.1", "1.21", "1.20.4", "1.20.2"}));
    // The newest stable build gets the recommended tag. Where a game has only betas, the newest
    // gets the latest-beta tag and the others the beta tag.
    const std::map<std::string, Lines> expected = {
        {"26.1.2", {"26.1.2.4 [추천]"}},
        {"26.1", {"26.1.0.5-beta (unstable) [최신(베타)]", "26.1.0.1-beta (unstable) [베타]"}},
        {"1.21.4", {"21.4.1-beta (unstable) [최신(베타)]", "21.4.0-beta (unstable) [베타]"}},
        {"1.21.1", {"21.1.77 [추천]", "21.1.1"}},
        {"1.21", {"21.0.167 [추천]"}},
        {"1.20.4", {"20.4.237 [추천]", "20.4.80-beta (unstable) [베타]"}},
        {"1.20.2", {"20.2.3-beta (unstable) [최신(베타)]"}},
    };
    for (const auto& [game, lines] : expected) EXPECT_EQ(show(neo->byGame.at(game)), lines) << game;
    EXPECT_EQ(show(listGameVersions("neoforge")), neo->games);
}

TEST_F(Versions, NeoforgeSkipsPreviewBuilds) {
    // Previews marked alpha, pre, rc or snapshot are skipped, but the uppercase RC2 passes. "47.1"
    // maps to no game and disappears.
    fake.setNeoforgeVersions({"21.5.0-alpha.1", "21.5.0-pre1", "21.5.0-rc1", "21.5.0-snapshot-2", "21.5.0-RC2",
                              "21.4.9-beta", "47.1"});
    auto neo = neoforgeAll();
    ASSERT_TRUE(neo);
    EXPECT_EQ(neo->games, (Lines{"1.21.5", "1.21.4"}));  // the filter is case-sensitive
    // RC2 counts as stable, so it is the recommended build for 1.21.5.
    EXPECT_EQ(show(neo->byGame.at("1.21.5")), (Lines{"21.5.0-RC2 [추천]"}));
}

TEST_F(Versions, ArclightListsFromReleaseAssets) {
    auto forge = arclightAll("forge");
    ASSERT_TRUE(forge) << forge.error().message();
    // Lists are built from release assets. A stable build is recommended, and an rc build is
    // unstable with the test-build tag.
    EXPECT_EQ(forge->games, (Lines{"1.21.1", "1.20.1"}));  // the draft's 1.21.4 is left out
    EXPECT_EQ(show(forge->byGame.at("1.21.1")), (Lines{"1.0.1 [추천]", "1.0.2 (unstable) [테스트판]"}));
    EXPECT_EQ(show(forge->byGame.at("1.20.1")), (Lines{"1.0.1 [추천]", "0.9.9"}));
    const VersionOption& first = forge->byGame.at("1.21.1").front();
    // The label keeps the full version text while the id drops "-rc", and the URL points at the
    // asset itself.
    EXPECT_EQ(first.label, "1.0.1");
    EXPECT_EQ(first.url, fake.arclightAssetUrl("1.0.1", "arclight-forge-1.21.1-1.0.1.jar"));
    EXPECT_EQ(forge->byGame.at("1.21.1").back().label, "1.0.2-rc");

    auto fabric = arclightAll("fabric");
    ASSERT_TRUE(fabric);
    EXPECT_EQ(fabric->games, (Lines{"1.21.1", "1.20.4"}));
    // 1.20.4 has only an unstable build, so nothing carries the recommended tag.
    EXPECT_EQ(show(fabric->byGame.at("1.20.4")), (Lines{"0.9.0 (unstable) [테스트판]"}));  // no stable build to recommend
    EXPECT_EQ(show(listGameVersions("arclight-neoforge")), (Lines{"1.21.1"}));
    EXPECT_EQ(show(listLoaderVersions("arclight-neoforge", "1.21.1")),
              (Lines{"1.0.1 [추천]", "1.0.2 (unstable) [테스트판]"}));
    EXPECT_TRUE(listLoaderVersions("arclight-fabric", "1.20.1")->empty());
    // One release list serves all three loaders.
    EXPECT_EQ(fake.http().hits(Fake::kArclightReleasesPath), 1);
}

TEST_F(Versions, TypesWithoutLoaderChoiceAndUnknownTypes) {
    // Loader lists succeed empty for every type without a loader choice, even unknown ones. Game
    // lists fail for unknown types, matched case-sensitively, with "Paper" refused, and the error
    // names the type.
    for (const char* type : {"paper", "purpur", "spigot", "vanilla", "bedrock", "custom", "nonsense", ""}) {
        auto loaders = listLoaderVersions(type, "1.21.4");
        ASSERT_TRUE(loaders) << type;
        EXPECT_TRUE(loaders->empty()) << type;
    }
    for (const char* type : {"", "custom", "Paper", "arclight-", "arclight-quilt"}) {
        auto games = listGameVersions(type);
        ASSERT_FALSE(games) << type;
        EXPECT_EQ(games.error().message(), fmt::format("알 수 없는 서버 종류: {}", type));
    }
}

TEST_F(Versions, BedrockListComesFromItsRegisteredSource) {
    // Bedrock has no list until a source is registered. Resetting it to nullptr keeps the source
    // from reaching other tests.
    EXPECT_FALSE(listGameVersions("bedrock"));
    setBedrockVersionSource([]() -> Result<std::vector<VersionOption>> {
        return std::vector<VersionOption>{{"1.21.51.02", "", true, "", "", ""}};
    });
    EXPECT_EQ(show(listGameVersions("bedrock")), (Lines{"1.21.51.02"}));
    setBedrockVersionSource(nullptr);
}

// Each list is fetched once per lifetime; the promotions every time.
TEST_F(Versions, ListsAreCachedUnderTheirOwnKeys) {
    struct Case {
        const char* type;
        const char* path;
    };
    const Case cases[] = {
        {"paper", Fake::kPaperProjectPath},     {"purpur", Fake::kPurpurProjectPath},
        {"vanilla", Fake::kManifestPath},       {"spigot", Fake::kManifestPath},
        {"fabric", Fake::kFabricGamesPath},     {"forge", Fake::kForgeMetadataPath},
        {"neoforge", Fake::kNeoforgeMetadataPath}, {"arclight-forge", Fake::kArclightReleasesPath},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(listGameVersions(c.type)) << c.type;
        ASSERT_TRUE(listGameVersions(c.type)) << c.type;
        // vanilla and spigot read the same manifest, and the single hit after both shows that
        // spigot reused vanilla's fetch.
        EXPECT_EQ(fake.http().hits(c.path), 1) << c.type;
    }
    ASSERT_TRUE(listLoaderVersions("fabric", "1.21.4"));
    ASSERT_TRUE(listLoaderVersions("fabric", "1.21.4"));
    EXPECT_EQ(fake.http().hits(Fake::kFabricLoadersPath), 1);
    ASSERT_TRUE(listLoaderVersions("forge", "1.20.1"));
    // Promotions are fetched on every Forge call: two game-list calls plus one loader call make 3,
    // while the metadata is fetched once.
    EXPECT_EQ(fake.http().hits(Fake::kForgePromotionsPath), 3);
    EXPECT_EQ(fake.http().hits(Fake::kForgeMetadataPath), 1);
    ASSERT_TRUE(getMojangVersion("1.21.4"));
    ASSERT_TRUE(getMojangVersion("1.21.4"));
    EXPECT_EQ(fake.http().hits(Fake::descriptorPath("1.21.4")), 1);
    // Paper builds and the Fabric installer are always asked afresh.
    ASSERT_TRUE(paperBuild("1.21.4"));
    ASSERT_TRUE(paperBuild("1.21.4"));
    // Two calls, two hits: Paper build lists are never cached.
    EXPECT_EQ(fake.http().hits(Fake::paperBuildsPath("1.21.4")), 2);
}

TEST_F(Versions, FailuresPassThroughAndAreNotCached) {
    test::FakeReply down;
    down.status = 503;
    down.body = "busy";
    test::FakeReply up;
    up.body = R"({"project":"purpur","versions":["1.21.4"]})";
    // The first reply is 503 and the second a valid list, so a cached failure would show up as a
    // second error.
    fake.http().replies(Fake::kPurpurProjectPath, {down, up});
    auto first = purpurVersions();
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().message(), host() + " 서버에 문제가 있습니다 (503). 잠시 뒤 다시 시도해 주세요");
    // The error carries the HTTP status, and the message asks the user to retry later.
    ASSERT_TRUE(has<HttpStatus>(first.error()));
    EXPECT_EQ(show(purpurVersions()), (Lines{"1.21.4"}));
    EXPECT_EQ(show(purpurVersions()), (Lines{"1.21.4"}));
    // A failure is never cached: the second call fetches again and gets the list, the third reuses
    // it, 2 hits in all.
    EXPECT_EQ(fake.http().hits(Fake::kPurpurProjectPath), 2);
}

TEST_F(Versions, MalformedDocumentsFailAsUnreadableAnswers) {
    struct Case {
        const char* type;
        const char* path;
        const char* body;
    };
    const Case cases[] = {
        {"paper", Fake::kPaperProjectPath, "<html>busy</html>"},
        {"paper", Fake::kPaperProjectPath, R"({"versions": ["1.21.4"]})"},
        {"purpur", Fake::kPurpurProjectPath, R"({"versions": [1, 2]})"},
        {"vanilla", Fake::kManifestPath, R"({"latest": {}})"},
        {"fabric", Fake::kFabricGamesPath, R"({"version": "1.21.4"})"},
        {"arclight-forge", Fake::kArclightReleasesPath, R"({"message": "API rate limit exceeded"})"},
        {"forge", Fake::kForgeMetadataPath, "<metadata><versioning>"},
        {"neoforge", Fake::kNeoforgeMetadataPath, "\n"},
    };
    for (const auto& c : cases) {
        // Clearing before each case keeps earlier fetches from hiding a case; paper appears twice.
        clearCacheForTests();
        fake.http().replyJSON(c.path, c.body);
        auto list = listGameVersions(c.type);
        ASSERT_FALSE(list) << c.type << " " << c.body;
        // HTML, missing fields, wrong types, cut-off XML or a blank body all fail with the
        // parse-failure prefix, which names the requested URL.
        EXPECT_TRUE(list.error().message().starts_with("응답 해석 실패 (" + fake.url("")))
            << c.type << ": " << list.error().message();
    }
}

TEST_F(Versions, MavenMetadataWithoutVersionsIsAnEmptyList) {
    // Metadata without versions gives a successful empty list, not a parse error.
    fake.http().replyJSON(Fake::kForgeMetadataPath, "<metadata><groupId>x</groupId></metadata>");
    auto games = listGameVersions("forge");
    ASSERT_TRUE(games);
    EXPECT_TRUE(games->empty());
    const std::string url = fake.url(Fake::kNeoforgeMetadataPath);
    // mavenVersions returns every version entry in document order, 13 for the fake NeoForge
    // metadata, starting with 20.2.3-beta.
    EXPECT_EQ(mavenVersions(url)->size(), 13u);  // every <version>, in document order
    EXPECT_EQ(mavenVersions(url)->front(), "20.2.3-beta");
}

}  // namespace
}  // namespace bv
