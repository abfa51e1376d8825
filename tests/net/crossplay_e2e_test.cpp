// Where crossplay joins the rest of the program, through the real binary: a
// Paper server created with crossplay gets Geyser, Floodgate and (being older
// than the newest Paper) ViaVersion during its installation, and every start
// reads Geyser's file again and warns about the old transport.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_geyser.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_modrinth.h"
#include "tests/fakes/fake_version_services.h"
#include "tests/fakes/seed_runtime.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

TEST(CrossplayCallSites, CreationInstallsItAndStartsReadGeysersFile) {
    if (!fs::exists("/usr/bin/java")) GTEST_SKIP() << "no java on this machine";
    test::FakeVersionServices versions;
    versions.setGameVersions({{"1.21.4", "release", 21}, {"1.21.1", "release", 21}});
    versions.setPaperVersions({{"1.21", {"1.21.4", "1.21.1"}}});
    versions.setPaperBuilds("1.21.1", {{.id = 3, .channel = "STABLE", .body = test::readFile(BV_FAKE_GAME_SERVER_JAR)}});
    test::FakeModrinth modrinth;
    modrinth.addProject("P1OZGk5p", "ViaVersion");
    modrinth.addVersion({.id = "via1", .projectId = "P1OZGk5p", .versionNumber = "5.2.1", .gameVersions = {"1.21.4"}});
    test::FakeGeyser geyser;
    test::TempDir dir;
    test::seedRuntime(dir / "data", 21);
    test::AppProcess app(dir / "data", {}, true, {{"BV_GEYSER_API_URL", geyser.base()}});

    auto created = app.post("/api/servers", json{{"name", "크로스"}, {"type", "paper"}, {"mcVersion", "1.21.1"}, {"eula", true},
                                                  {"maxRam", 1024}, {"port", test::unusedPort()}, {"crossplay", true}}
                                                 .dump());
    ASSERT_EQ(created->status, 200) << created->body;
    const std::string id = json::parse(created->body)["id"];
    ASSERT_TRUE(app.waitStatus(id, "stopped", 30s));
    const auto summary = [&] { return json::parse(app.get("/api/servers/" + id)->body)["summary"]; };
    EXPECT_EQ(summary()["crossplay"], true) << summary();
    EXPECT_EQ(summary()["bedrockPort"], 19132);
    const fs::path plugins = fs::path(summary()["dir"].get<std::string>()) / "plugins";
    EXPECT_TRUE(fs::exists(plugins / "Geyser-Spigot.jar"));
    EXPECT_TRUE(fs::exists(plugins / "floodgate-spigot.jar"));
    EXPECT_TRUE(fs::exists(plugins / "P1OZGk5p-5.2.1.jar"));

    // Geyser wrote its file meanwhile; the start picks up its port and warns.
    test::writeFile(plugins / "Geyser-Spigot" / "config.yml", "bedrock:\n  port: 19150\n  transport: raknet\n");
    ASSERT_EQ(app.post("/api/servers/" + id + "/action/start", "")->status, 200);
    test::EventStreamReader console(app.port(), "/api/servers/" + id + "/console?t=" + app.token());
    EXPECT_TRUE(console.waitFor("주의: Geyser가 옛 접속 방식(RakNet)으로 설정되어 있습니다.", 10s)) << console.text();
    EXPECT_NE(console.text().find("베드락 동시 접속: Geyser-Spigot.jar"), std::string::npos);
    EXPECT_EQ(summary()["bedrockPort"], 19150);
    ASSERT_TRUE(app.waitStatus(id, "running", 30s));
    ASSERT_EQ(app.post("/api/servers/" + id + "/action/stop", "")->status, 200);
    ASSERT_TRUE(app.waitStatus(id, "stopped", 30s));
}

}  // namespace
}  // namespace bv
