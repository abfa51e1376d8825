// From the create dialog's request to a running server, through the real
// program: Paper is created against the fake services, installs (its jar is
// our fake game server, served with its real SHA-256), starts and stops.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_version_services.h"
#include "tests/fakes/seed_runtime.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

TEST(CreateAndInstall, PaperFromRequestToRunningAndStopped) {
    if (!fs::exists("/usr/bin/java")) GTEST_SKIP() << "no java on this machine";
    test::FakeVersionServices fake;
    fake.setGameVersions({{"1.21.4", "release", 21}});
    fake.setPaperVersions({{"1.21", {"1.21.4"}}});
    fake.setPaperBuilds("1.21.4", {{.id = 7, .channel = "STABLE", .body = test::readFile(BV_FAKE_GAME_SERVER_JAR)}});
    test::TempDir dir;
    test::seedRuntime(dir / "data", 21);
    const int port = test::unusedPort();
    test::AppProcess app(dir / "data");
    test::EventStreamReader events(app.port(), "/api/events?t=" + app.token());
    ASSERT_TRUE(events.waitFor("retry: 2000", 5s));

    auto created = app.post("/api/servers", json{{"name", "테스트 서버"}, {"type", "paper"}, {"mcVersion", "1.21.4"},
                                                  {"eula", true}, {"maxRam", 1024}, {"port", port}}
                                                 .dump());
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 200) << created->body;
    // The answer already says "installing": a page never sees "install_failed" for a new server.
    EXPECT_EQ(json::parse(created->body)["status"], "installing");
    const std::string id = json::parse(created->body)["id"];
    const auto summary = [&] { return json::parse(app.get("/api/servers/" + id)->body)["summary"]; };
    const auto waitStatus = [&](const std::string& want) {
        for (int i = 0; i < 400; ++i) {
            if (summary()["status"] == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    };
    ASSERT_TRUE(waitStatus("stopped")) << summary().dump();
    EXPECT_EQ(summary()["installed"], true);
    EXPECT_TRUE(events.waitFor("\"status\":\"installing\"", 5s));
    EXPECT_NE(events.text().find("\"progressText\":\""), std::string::npos);
    EXPECT_EQ(summary()["lastError"], "");

    ASSERT_EQ(app.post("/api/servers/" + id + "/action/start", "")->status, 200);
    ASSERT_TRUE(waitStatus("running")) << summary().dump();
    ASSERT_EQ(app.post("/api/servers/" + id + "/action/stop", "")->status, 200);
    ASSERT_TRUE(waitStatus("stopped")) << summary().dump();
    EXPECT_EQ(summary()["lastError"], "");
}

}  // namespace
}  // namespace bv
