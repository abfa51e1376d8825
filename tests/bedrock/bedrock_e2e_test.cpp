// A Bedrock server through the real program: created against the fake
// links service, installed, started (the fake server needs LD_LIBRARY_PATH
// to start at all), players joining and leaving, updated with the user's
// files kept, and an update that fails leaving the server able to start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "core/error.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Fixture for both tests: one fake links and archive service, one temporary folder and one program
// process that can be restarted. id stays empty until a test creates a server, so every helper
// that builds a server route needs a server created first.
class BedrockE2E : public ::testing::Test {
protected:
    BedrockE2E() {
        fake.publish("1.21.50.07");
        fake.setOlder({"1.21.40.03", "1.21.50.07"});
        startApp();
    }
    // Returns an empty Status on success. No answer, or any status but 200, becomes a failure that
    // carries the response body, so a caller can match the program's own message.
    Status action(const std::string& name) {
        auto res = app->post("/api/servers/" + id + "/action/" + name, "");
        if (!res) return fail("no answer");
        if (res->status != 200) return fail(res->body);
        return {};
    }

    // A program of its own for each step that needs the links service asked
    // afresh (the program keeps its answer for a quarter of an hour).
    void startApp() {
        // The old process object is destroyed before a new one is built on the same data folder.
        app.reset();
        fs::remove(dir / "data" / ".rovo-url");  // a killed program leaves its address behind
        // The data folder is reused, so a server created before the restart is still there under
        // the same id.
        app.emplace(dir / "data", std::vector<std::string>{}, true, fake.env());
    }
    json summary() { return json::parse(app->get("/api/servers/" + id)->body)["summary"]; }
    // Polls the summary every 50 ms until want holds or the limit passes (20 s by default). It
    // returns false instead of failing, so the caller's ASSERT can print the last summary.
    bool waitFor(const std::function<bool(const json&)>& want, std::chrono::milliseconds limit = 20s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (want(summary())) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    bool waitStatus(const std::string& status) {
        return waitFor([&](const json& s) { return s["status"] == status; });
    }
    // The fake's own commands (fakejoin, fakeleave, fakeline) go through this same console route
    // as real server commands.
    httplib::Result command(const std::string& text) {
        return app->post("/api/servers/" + id + "/command", json{{"command", text}}.dump());
    }
    // The folder is read from the program's summary because the program picks it, not the test.
    fs::path folder() { return fs::path(summary()["dir"].get<std::string>()); }

    test::FakeBedrockService fake;
    test::TempDir dir;
    std::optional<test::AppProcess> app;
    std::string id;
};

TEST_F(BedrockE2E, CreateInstallRunPlayersAndUpdate) {
    auto versions = app->get("/api/versions?type=bedrock");
    ASSERT_EQ(versions->status, 200) << versions->body;
    // The latest comes first, followed by the older list with its repeat of the latest removed.
    EXPECT_EQ(json::parse(versions->body), json::parse(R"([{"id":"1.21.50.07","stable":true},)"
                                                       R"({"id":"1.21.40.03","stable":true}])"));

    const int port = test::unusedPort();
    // The semicolon in the motd comes out as a space in server-name, hence the two spaces expected
    // below.
    auto created = app->post("/api/servers", json{{"name", "베드락"}, {"type", "bedrock"}, {"mcVersion", "1.21.50.07"},
                                                  {"eula", true}, {"port", port}, {"motd", "우리; 서버"}}
                                                 .dump());
    ASSERT_EQ(created->status, 200) << created->body;
    id = json::parse(created->body)["id"];
    // Creation answers before the install ends; waiting for "stopped" waits for the background
    // install to finish.
    ASSERT_TRUE(waitStatus("stopped")) << summary().dump();
    EXPECT_EQ(summary()["installed"], true);
    const fs::path server = folder();
    // The unpacked program must keep its owner-execute bit, or start could not run it.
    EXPECT_NE(fs::status(server / "bedrock_server").permissions() & fs::perms::owner_exec, fs::perms::none);
    const std::string props = test::readFile(server / "server.properties");
    EXPECT_NE(props.find("server-name=우리  서버\n"), std::string::npos) << props;
    // The IPv6 port is written as the chosen port plus one.
    EXPECT_NE(props.find(fmt::format("server-port={}\nserver-portv6={}\n", port, port + 1)), std::string::npos) << props;
    EXPECT_FALSE(fs::exists(server / ".rovo-init.json"));
    EXPECT_FALSE(fs::exists(dir / "data" / "cache" / "bedrock-server-1.21.50.07.zip"));

    ASSERT_TRUE(action("start"));
    ASSERT_TRUE(waitStatus("running")) << summary().dump();
    // fakejoin takes a name and a xuid; the program learns of the join only from the fake server's
    // console output.
    ASSERT_EQ(command("fakejoin Steve 2535412345678901")->status, 200);
    ASSERT_TRUE(waitFor([](const json& s) { return s["players"] == json{"Steve"}; })) << summary().dump();
    // Remembered just after the list changed.
    ASSERT_TRUE(waitFor([&](const json&) { return fs::exists(server / ".rovo-players.json"); }));
    // The remembered players file maps each xuid to its name.
    EXPECT_EQ(json::parse(test::readFile(server / ".rovo-players.json")), (json{{"2535412345678901", "Steve"}}));
    ASSERT_EQ(command("fakejoin Alex 2535400000000002")->status, 200);
    ASSERT_EQ(command("fakeleave Steve")->status, 200);
    ASSERT_TRUE(waitFor([](const json& s) { return s["players"] == json{"Alex"}; })) << summary().dump();
    // The list answer comes on two lines: the count, then the names.
    ASSERT_EQ(command("fakeline Player disconnected: Alex, xuid: 2535400000000002")->status, 200);
    ASSERT_TRUE(waitFor([](const json& s) { return s["players"] == json::array(); })) << summary().dump();
    // The list answer replaces the program's player list with what the server reports, which
    // brings Alex back.
    ASSERT_EQ(command("list")->status, 200);
    ASSERT_TRUE(waitFor([](const json& s) { return s["players"] == json{"Alex"}; })) << summary().dump();
    ASSERT_TRUE(action("stop"));
    ASSERT_TRUE(waitStatus("stopped")) << summary().dump();
    // A stop asked for by the user leaves lastError empty.
    EXPECT_EQ(summary()["lastError"], "");

    // The user's settings and lists, as the server and the user left them.
    test::writeFile(server / "server.properties", props + "mine=kept\n");
    // These writes stand in for edits the user or the server made, which the update must keep byte
    // for byte.
    test::writeFile(server / "allowlist.json", R"([{"name":"Alex","xuid":"2535400000000002"}])");
    test::writeFile(server / "permissions.json", R"([{"permission":"operator","xuid":"2535412345678901"}])");
    // Before anything newer is published, the check names the same version as both latest and
    // current.
    auto noUpdate = app->get("/api/servers/" + id + "/update-check");
    EXPECT_EQ(json::parse(noUpdate->body), json::parse(R"({"available":false,"latest":"1.21.50.07",)"
                                                       R"("current":"1.21.50.07"})"));

    fake.publish("1.21.60.10");
    // A restart is needed because the running program would keep answering from its stored links
    // answer.
    startApp();
    EXPECT_EQ(json::parse(app->get("/api/servers/" + id + "/update-check")->body),
              json::parse(R"({"available":true,"latest":"1.21.60.10","current":"1.21.50.07"})"));
    ASSERT_TRUE(action("update"));
    // The status was already "stopped" before the update, so the version must match too, or the
    // wait would end at once.
    ASSERT_TRUE(waitFor([](const json& s) { return s["status"] == "stopped" && s["mcVersion"] == "1.21.60.10"; }))
        << summary().dump();
    // fake-version.txt comes from the fake archive, so it shows the new archive was unpacked over
    // the old files.
    EXPECT_EQ(test::readFile(server / "fake-version.txt"), "1.21.60.10\n");
    EXPECT_EQ(test::readFile(server / "server.properties"), props + "mine=kept\n");
    EXPECT_EQ(test::readFile(server / "allowlist.json"), R"([{"name":"Alex","xuid":"2535400000000002"}])");
    EXPECT_EQ(test::readFile(server / "permissions.json"), R"([{"permission":"operator","xuid":"2535412345678901"}])");
}

TEST_F(BedrockE2E, FailedLookupsAndUpdatesLeaveTheServerAbleToStart) {
    auto created = app->post("/api/servers", json{{"name", "b"}, {"type", "bedrock"}, {"mcVersion", "1.21.50.07"},
                                                   {"eula", true}, {"port", test::unusedPort()}}
                                                  .dump());
    ASSERT_EQ(created->status, 200) << created->body;
    id = json::parse(created->body)["id"];
    ASSERT_TRUE(waitStatus("stopped")) << summary().dump();

    // A links answer without this system's server: said plainly, nothing changes.
    fake.setLinks(R"({"result":{"links":[{"downloadType":"serverBedrockWindows",)"
                  R"("downloadUrl":"https://x/bin-win/bedrock-server-1.21.60.10.zip"}]}})");
    // Restarted so the program asks the links service again instead of reusing its earlier answer.
    startApp();
    EXPECT_EQ(json::parse(app->get("/api/servers/" + id + "/update-check")->body),
              json::parse(R"({"available":false,"error":"베드락 서버 다운로드 주소를 찾지 못했습니다"})"));
    // The update is refused outright, and the action's error carries the same message.
    auto refused = action("update");
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().message().find("베드락 서버 다운로드 주소를 찾지 못했습니다"), std::string::npos);

    // A newer archive with an entry that climbs out of the folder.
    auto items = test::fakeBedrockItems("1.21.60.10");
    // The escaping entry is placed after the first item, so it is not the first entry the unpacker
    // meets.
    items.insert(items.begin() + 1, test::fileItem("../escape.txt", "out"));
    fake.publishItems("1.21.60.10", items);
    ASSERT_TRUE(action("update"));
    // A failed unpack leaves the status "install_failed", and lastError names the offending entry.
    ASSERT_TRUE(waitStatus("install_failed")) << summary().dump();
    EXPECT_EQ(summary()["lastError"], "설치 실패: 압축을 풀지 못했습니다: 잘못된 압축 경로: ../escape.txt");
    // Nothing was written beside the server folder, and the old version's files are still in
    // place.
    EXPECT_FALSE(fs::exists(folder().parent_path() / "escape.txt"));
    EXPECT_EQ(test::readFile(folder() / "fake-version.txt"), "1.21.50.07\n");

    // "install_failed" does not block start, because the old program is still in the folder.
    ASSERT_TRUE(action("start"));
    ASSERT_TRUE(waitStatus("running")) << summary().dump();
    ASSERT_TRUE(action("stop"));
    ASSERT_TRUE(waitStatus("stopped")) << summary().dump();

    // A removed program is named, with what to do.
    fs::remove(folder() / "bedrock_server");
    // The start action itself is accepted. The missing file shows up only in lastError, while the
    // status stays "stopped".
    ASSERT_TRUE(action("start"));
    ASSERT_TRUE(waitFor([](const json& s) { return s["lastError"] != ""; })) << summary().dump();
    EXPECT_EQ(summary()["lastError"], "서버 파일(bedrock_server)이 없습니다. '다시 설치'를 눌러 주세요");
    EXPECT_EQ(summary()["status"], "stopped");
}

}  // namespace
}  // namespace bv
