// Which Bedrock server versions are offered, and where each is fetched from.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bedrock/bedrock_versions.h"
#include "core/cache.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/install_fixture.h"

namespace bv {
namespace {

using nlohmann::json;
using Lines = std::vector<std::string>;

// Builds a links-service answer shaped as result.links, each link with a downloadType and a
// downloadUrl.
json links(std::vector<std::pair<std::string, std::string>> entries) {
    json list = json::array();
    for (auto& [type, url] : entries) list.push_back({{"downloadType", type}, {"downloadUrl", url}});
    return {{"result", {{"links", list}}}};
}

TEST(BedrockVersions, TheLatestIsThisSystemsSafeArchiveLink) {
    const std::string win = "https://www.minecraft.net/bedrockdedicatedserver/bin-win/bedrock-server-1.21.50.07.zip";
    const std::string linux = "https://www.minecraft.net/bedrockdedicatedserver/bin-linux/bedrock-server-1.21.50.07.zip";
    struct Case {
        const char* what;
        json answer;
        std::string url;  // empty: refused
    };
    // Only a serverBedrockLinux link is taken, and preview links are skipped. A plain-http mirror,
    // a name without a version, and an answer without result or not an object are all refused.
    const std::vector<Case> cases = {
        {"both systems", links({{"serverBedrockWindows", win}, {"serverBedrockLinux", linux}}), linux},
        {"windows only", links({{"serverBedrockWindows", win}}), ""},
        {"preview first", links({{"serverBedrockPreviewLinux", linux}, {"serverBedrockLinux", linux}}), linux},
        {"plain http elsewhere", links({{"serverBedrockLinux", "http://mirror.example/bedrock-server-1.2.3.zip"}}), ""},
        {"no archive name", links({{"serverBedrockLinux", "https://www.minecraft.net/bedrock.zip"}}), ""},
        {"no result", json{{"links", json::array()}}, ""},
        {"not an object", json::array(), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto release = pickBedrockRelease(c.answer);
        // An empty url in a case marks an answer that must be refused.
        if (c.url.empty()) {
            ASSERT_FALSE(release);
            EXPECT_EQ(release.error().message(), "베드락 서버 다운로드 주소를 찾지 못했습니다");
        } else {
            ASSERT_TRUE(release) << release.error().message();
            EXPECT_EQ(release->url, c.url);
            EXPECT_EQ(release->version, "1.21.50.07");
        }
    }
}

TEST(BedrockVersions, TheListIsNewestFirstWithoutRepeatsAndAtMostForty) {
    EXPECT_EQ(mergeBedrockVersions("1.21.50.07", {"1.21.50.07", "1.2.0", "1.10.0", "1.21.60.1", "1.21.1-beta", "x"}),
              (Lines{"1.21.50.07", "1.10.0", "1.2.0"}));
    // Without the latest, the older list stands alone.
    EXPECT_EQ(mergeBedrockVersions(std::nullopt, {"1.2", "1.10"}), (Lines{"1.10", "1.2"}));
    // With 60 older versions, the latest takes the first place and 39 older ones follow, from
    // 1.20.59 down to 1.20.21.
    Lines many;
    for (int i = 0; i < 60; ++i) many.push_back("1.20." + std::to_string(i));
    const Lines merged = mergeBedrockVersions("1.21.0", many);
    ASSERT_EQ(merged.size(), 40u);
    EXPECT_EQ(merged.front(), "1.21.0");
    EXPECT_EQ(merged[1], "1.20.59");
    EXPECT_EQ(merged.back(), "1.20.21");
}

TEST(BedrockVersions, OfficialAddressesAreThisSystemsFolder) {
    // The base address comes from the environment, and the bin-linux folder and archive name are
    // appended to it.
    test::EnvGuard base("BV_BEDROCK_DOWNLOAD_URL", "https://dl.example");
    EXPECT_EQ(bedrockOfficialUrl("1.21.50.07"),
              "https://dl.example/bedrockdedicatedserver/bin-linux/bedrock-server-1.21.50.07.zip");
    EXPECT_EQ(bedrockDownloadPage(), "https://dl.example/download/server/bedrock");
    EXPECT_EQ(bedrockZipVersion("bedrock-server-1.21.50.07.zip"), "1.21.50.07");
    // An archive name without a version gives an empty string.
    EXPECT_EQ(bedrockZipVersion("bedrock-server.zip"), "");
}

TEST(BedrockVersions, BothServicesAreAskedAndCached) {
    clearCacheForTests();
    test::FakeBedrockService fake;
    std::vector<std::unique_ptr<test::EnvGuard>> env;
    for (const auto& [name, value] : fake.env()) env.push_back(std::make_unique<test::EnvGuard>(name, value));
    fake.publish("1.21.50.07");
    fake.setOlder({"1.21.40.03", "1.21.50.07", "1.21.41.01"});
    EXPECT_EQ(bedrockVersions(), (Lines{"1.21.50.07", "1.21.41.01", "1.21.40.03"}));
    // The second call is answered from the cache, so each service is asked only once.
    EXPECT_EQ(bedrockVersions(), (Lines{"1.21.50.07", "1.21.41.01", "1.21.40.03"}));
    EXPECT_EQ(fake.http().hits("/api/v1.0/download/links"), 1);
    EXPECT_EQ(fake.http().hits("/versions.json"), 1);

    // The links service down: the older list still answers; both down: the links error.
    clearCacheForTests();
    fake.http().replyJSON("/api/v1.0/download/links", "{}", 503);
    EXPECT_EQ(bedrockVersions(), (Lines{"1.21.50.07", "1.21.41.01", "1.21.40.03"}));
    clearCacheForTests();
    fake.http().replyJSON("/versions.json", "{}", 503);
    auto none = bedrockVersions();
    ASSERT_FALSE(none);
    // With both services failing, the error carries an HttpStatus.
    EXPECT_TRUE(has<HttpStatus>(none.error()));
    clearCacheForTests();
}

}  // namespace
}  // namespace bv
