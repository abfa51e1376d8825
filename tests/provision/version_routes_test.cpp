// GET /api/versions and GET /api/loaders answered by their handlers.
#include "provision/version_routes.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/cache.h"
#include "core/settings.h"
#include "tests/fakes/fake_version_services.h"

namespace bv {
namespace {

using test::FakeVersionServices;
using nlohmann::json;

// Clears the shared cache before and after each test, so a list cached by one test cannot hide the
// fake replies that another test sets.
class VersionRoutes : public ::testing::Test {
protected:
    VersionRoutes() { clearCacheForTests(); }
    ~VersionRoutes() override { clearCacheForTests(); }

    using Handler = void (*)(const httplib::Request&, httplib::Response&);
    // Fills Request params from the pairs and runs the handler directly, with no HTTP server in
    // between, so a test reads status and body straight off the Response.
    static httplib::Response call(Handler handler, std::initializer_list<std::pair<const char*, const char*>> query) {
        httplib::Request req;
        for (const auto& [key, value] : query) req.params.emplace(key, value);
        httplib::Response res;
        handler(req, res);
        return res;
    }
    std::string host() const { return fake.url("").substr(std::string("http://").size()); }

    FakeVersionServices fake;
};

TEST_F(VersionRoutes, VersionsAnswerAJSONArray) {
    // Paper answers {id, stable} objects, newest first, 7 in all. Purpur's only version is a
    // pre-release and is filtered out, leaving "[]" plus the trailing newline every body ends
    // with.
    auto res = call(getVersions, {{"type", "paper"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_TRUE(res.body.starts_with(R"([{"id":"1.21.10","stable":true},{"id":"1.21.9","stable":true},)")) << res.body;
    EXPECT_EQ(json::parse(res.body).size(), 7u);

    fake.setPurpurVersions({"1.21.5-pre1"});
    res = call(getVersions, {{"type", "purpur"}});
    EXPECT_EQ(res.status, 200);
    EXPECT_EQ(res.body, "[]\n");
}

TEST_F(VersionRoutes, FailuresAre502WithTheCause) {
    // Without a type the kind is unknown, with an empty name, and the route answers 502 with an
    // error object.
    auto res = call(getVersions, {});
    EXPECT_EQ(res.status, 502);
    EXPECT_EQ(res.body, R"({"error":"버전 목록을 가져오지 못했습니다: 알 수 없는 서버 종류: "})"
                        "\n");

    // A 404 from the Fabric game list becomes a 502 whose message names the fake's host.
    fake.http().replyJSON(FakeVersionServices::kFabricGamesPath, "{}", 404);
    res = call(getVersions, {{"type", "fabric"}});
    EXPECT_EQ(res.status, 502);
    EXPECT_EQ(json::parse(res.body)["error"],
              "버전 목록을 가져오지 못했습니다: " + host() + "에서 파일을 찾을 수 없습니다 (404)");
}

TEST_F(VersionRoutes, UnreachableServiceNamesTheHost) {
    std::string base;
    {
        // The server is gone after this block, so its address refuses connections and the route
        // reports an unreachable host.
        test::FakeHttpServer gone;
        base = gone.base();
    }
    ::setenv(settingEnvName(Setting::PaperApiUrl), base.c_str(), 1);  // restored by the fake
    auto res = call(getVersions, {{"type", "paper"}});
    EXPECT_EQ(res.status, 502);
    EXPECT_EQ(json::parse(res.body)["error"],
              "버전 목록을 가져오지 못했습니다: " + base.substr(7) +
                  "에 연결할 수 없습니다. 인터넷 연결이나 방화벽을 확인해 주세요");
}

// 300 builds are cut to 60: the recommended 47.1.7 comes first with its tag, then builds from 299
// down. 299 through 241 is 59 builds, so 59 plus the recommended one gives 60.
TEST_F(VersionRoutes, LoadersCutTo60AndNeverShowDownloadAddresses) {
    std::vector<std::string> builds;
    for (int i = 0; i < 300; ++i) builds.push_back("1.20.1-47.1." + std::to_string(i));
    fake.setForgeVersions(builds);
    fake.setForgePromotions({{"1.20.1-recommended", "47.1.7"}});
    auto res = call(getLoaders, {{"type", "forge"}, {"mc", "1.20.1"}});
    ASSERT_EQ(res.status, 200);
    const json list = json::parse(res.body);
    ASSERT_EQ(list.size(), 60u);
    EXPECT_EQ(list[0], json({{"id", "1.20.1-47.1.7"}, {"stable", true}, {"tag", "추천"}}));
    EXPECT_EQ(list[1]["id"], "1.20.1-47.1.299");
    EXPECT_EQ(list[59]["id"], "1.20.1-47.1.241");

    // Arclight entries carry a label apart from the id: the rc build keeps "-rc" in its label
    // only, and it is unstable with the test-build tag.
    res = call(getLoaders, {{"type", "arclight-forge"}, {"mc", "1.21.1"}});
    EXPECT_EQ(res.body, R"([{"id":"1.0.1","label":"1.0.1","stable":true,"tag":"추천"},)"
                        R"({"id":"1.0.2","label":"1.0.2-rc","stable":false,"tag":"테스트판"}])"
                        "\n");

    // Types without a loader choice, the empty type included, answer 200 with an empty array, not
    // an error.
    for (const char* type : {"paper", "vanilla", ""}) {
        res = call(getLoaders, {{"type", type}, {"mc", "1.21.4"}});
        EXPECT_EQ(res.status, 200);
        EXPECT_EQ(res.body, "[]\n") << type;
    }
    // A 500 from the NeoForge metadata also becomes a 502 with the common failure prefix.
    fake.http().replyJSON(FakeVersionServices::kNeoforgeMetadataPath, "broken", 500);
    res = call(getLoaders, {{"type", "neoforge"}, {"mc", "1.21.1"}});
    EXPECT_EQ(res.status, 502);
    EXPECT_TRUE(json::parse(res.body)["error"].get<std::string>().starts_with("버전 목록을 가져오지 못했습니다: "));
}

}  // namespace
}  // namespace bv
