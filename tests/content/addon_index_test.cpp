// The add-on folders a server takes, and the index of installed projects.
#include "content/addon_index.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "content/addon_kinds.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

TEST(AddonKinds, FoldersFollowTheTypeAndTheModLoader) {
    test::TestServerHost host;
    // An empty want means addonDir must refuse the kind with a BadRequest error.
    struct Case { const char* type; const char* loader; const char* kind; const char* want; };  // want "": refused
    const Case cases[] = {
        {"paper", "", "plugins", "/srv/plugins"},
        {"paper", "", "mods", ""},
        {"fabric", "", "mods", "/srv/mods"},
        {"vanilla", "", "plugins", ""},
        {"custom", "", "plugins", "/srv/plugins"},
        {"custom", "", "mods", ""},
        {"custom", "fabric", "mods", "/srv/mods"},
        {"paper", "", "../x", ""},
    };
    for (const auto& c : cases) {
        auto server = test::makeServer(host, "s", c.type, "/srv");
        // A non-empty loader is applied by copying the config, setting modLoader and building a
        // new Server from it, since the server from makeServer carries no loader.
        if (*c.loader) {
            ServerConfig config = server->config();
            config.modLoader = c.loader;
            server = std::make_shared<Server>(host, config);
        }
        auto dir = addonDir(*server, c.kind);
        if (*c.want) {
            ASSERT_TRUE(dir) << c.type << " " << c.kind << ": " << dir.error().message();
            EXPECT_EQ(*dir, c.want);
        } else {
            ASSERT_FALSE(dir) << c.type << " " << c.kind;
            // has<BadRequest> checks the kind of the error, not just its text, so callers can rely
            // on it being reported as a bad request.
            EXPECT_TRUE(has<BadRequest>(dir.error()));
        }
    }
    // After the loop, exact messages are checked: an unsupported kind names the kind, and an empty
    // kind is its own bad request.
    auto vanilla = test::makeServer(host, "v", "vanilla", "/srv");
    EXPECT_EQ(addonDir(*vanilla, "plugins").error().message(), "이 서버는 플러그인를 지원하지 않습니다");
    EXPECT_EQ(addonDir(*vanilla, "").error().message(), "잘못된 요청: kind 값이 필요합니다");
    auto custom = test::makeServer(host, "c", "custom", "/srv");
    EXPECT_EQ(addonDir(*custom, "mods").error().message(), "이 서버는 모드를 지원하지 않습니다");
}

TEST(AddonIndex, RoundTripsAndTreatsABrokenFileAsEmpty) {
    test::TempDir dir;
    test::TestServerHost host;
    auto server = test::makeServer(host, "s", "paper", dir.path());
    // With no index file on disk yet, loadIndex gives an empty index rather than an error.
    EXPECT_TRUE(loadIndex(*server).empty());

    // updateIndex hands the lambda the index to change and writes the result to indexPath.
    ASSERT_TRUE(updateIndex(*server, [](AddonIndex& index) {
        index["a.jar"] = {"P1", "V1", "에이", "", "plugins"};
        index["b.jar"] = {"P2", "V2", "Bee", "https://cdn.example/b.png", "plugins"};
    }));
    // Comparing parsed JSON ignores key order and spacing; it also shows that an empty icon is
    // left out of the stored entry.
    const auto stored = nlohmann::json::parse(test::readFile(indexPath(*server)));
    EXPECT_EQ(stored, nlohmann::json::parse(R"({
        "a.jar": {"projectId": "P1", "versionId": "V1", "title": "에이", "kind": "plugins"},
        "b.jar": {"projectId": "P2", "versionId": "V2", "title": "Bee", "icon": "https://cdn.example/b.png", "kind": "plugins"}
    })"));
    const AddonIndex back = loadIndex(*server);
    ASSERT_EQ(back.size(), 2u);
    EXPECT_EQ(back.at("b.jar").icon, "https://cdn.example/b.png");
    EXPECT_EQ(back.at("a.jar").title, "에이");

    // Unparsable JSON in the index file is read as an empty index rather than reported.
    test::writeFile(indexPath(*server), "{not json");
    EXPECT_TRUE(loadIndex(*server).empty());
}

}  // namespace
}  // namespace bv
