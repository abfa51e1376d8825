// A Bedrock server's players, worlds and saves through the real program and
// the fake Bedrock server: who is online, allow-list and operator changes
// reaching their files, worlds listed by their level names (a damaged
// level.dat said plainly), and a backup taken while it runs holding exactly
// the bytes the server named between "save hold" and "save resume".
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "tests/content/nbt_writer.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Writes LevelName, LastPlayed, RandomSeed 42 and lastOpenedWithVersion (an NBT list of five ints,
// 1 21 50 7 0). The listing below shows these as version "1.21.50" and seed "42".
std::string levelDat(const std::string& name) {
    test::NbtWriter w(true);
    w.compoundField("").stringField("LevelName", name).longField("LastPlayed", 1700000000).longField("RandomSeed", 42);
    w.named(9, "lastOpenedWithVersion").listOf(3, 5).i32(1).i32(21).i32(50).i32(7).i32(0);
    w.end();
    return test::bedrockLevelDat(10, w.bytes());
}

// A command's echo on the console as the stream encodes it.
std::string echoed(const std::string& command) { return R"("k":"cmd","s":"\u003e )" + command + "\""; }

class BedrockWorldPlayers : public ::testing::Test {
protected:
    // fake.publish runs inside the initializer through a comma expression, because app is built
    // before the constructor body. dir and fake are declared before app, so both exist by then.
    BedrockWorldPlayers() : app(dir / "data", std::vector<std::string>{}, true, (fake.publish("1.21.50.07"), fake.env())) {
        auto created = app.post("/api/servers", json{{"name", "베드락"}, {"type", "bedrock"}, {"mcVersion", "1.21.50.07"},
                                                     {"eula", true}, {"port", test::unusedPort()}}
                                                    .dump());
        EXPECT_EQ(created->status, 200) << created->body;
        id = json::parse(created->body)["id"];
        EXPECT_TRUE(app.waitStatus(id, "stopped", 30s));
        folder = json::parse(app.get("/api/servers/" + id)->body)["summary"]["dir"].get<std::string>();
    }
    // Expects a 200 answer before parsing, so a refused request is reported with its path and
    // body.
    json get(const std::string& path) {
        auto res = app.get("/api/servers/" + id + path);
        EXPECT_EQ(res->status, 200) << path << ": " << res->body;
        return json::parse(res->body);
    }
    httplib::Result post(const std::string& path, const json& body = json::object()) {
        return app.post("/api/servers/" + id + path, body.dump());
    }
    // Polls every 50 ms until want holds or the limit (15 s by default) passes.
    bool eventually(const std::function<bool()>& want, std::chrono::milliseconds limit = 15s) {
        for (auto end = std::chrono::steady_clock::now() + limit; std::chrono::steady_clock::now() < end;) {
            if (want()) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    test::TempDir dir;
    test::FakeBedrockService fake;
    test::AppProcess app;
    std::string id;
    fs::path folder;
};

TEST_F(BedrockWorldPlayers, PlayersListsWorldsAndAHeldBackup) {
    const fs::path worlds = folder / "worlds";
    test::writeFile(worlds / "Bedrock level" / "level.dat", levelDat("Bedrock level"));
    // The name file starts with a UTF-8 byte-order mark and ends with a newline. The listed name
    // "우리 월드" shows both are stripped.
    test::writeFile(worlds / "Bedrock level" / "levelname.txt", "\xEF\xBB\xBF우리 월드\n");
    test::writeFile(worlds / "Bedrock level" / "db" / "000003.log", std::string(100, 'x'));
    test::writeFile(worlds / "Bedrock level" / "db" / "CURRENT", "MANIFEST-000002\n");
    std::string cut = levelDat("cut");
    // Dropping three bytes makes the header's length disagree with the content. With an 8-byte
    // header, the header still states the old content length, cut.size() + 3 - 8 = cut.size() - 5,
    // while the content is now cut.size() - 8.
    cut.resize(cut.size() - 3);
    test::writeFile(worlds / "cut" / "level.dat", cut);

    const json listed = get("/worlds");
    EXPECT_EQ(listed["edition"], "bedrock");
    // The active world is the one named by level-name in the server's properties.
    EXPECT_EQ(listed["active"], "Bedrock level");
    ASSERT_EQ(listed["worlds"].size(), 2u) << listed.dump();
    for (const auto& w : listed["worlds"]) {
        if (w["folder"] == "Bedrock level") {
            EXPECT_EQ(w["name"], "우리 월드");
            EXPECT_EQ(w["version"], "1.21.50");
            EXPECT_EQ(w["seed"], "42");
            EXPECT_EQ(w["active"], true);
            EXPECT_FALSE(w.contains("levelError"));
        } else {
            EXPECT_EQ(w["name"], "");
            EXPECT_EQ(w["levelError"],
                      fmt::format("level.dat 머리글에 적힌 길이({}바이트)가 실제 내용 길이({}바이트)와 다릅니다. "
                                  "월드가 손상되었을 수 있으니 백업에서 복원하거나 게임에서 월드를 한 번 열었다가 닫아 주세요",
                                  cut.size() - 5, cut.size() - 8));
        }
    }
    // No Bedrock game on this system: no saves, no folder.
    const auto saves = app.get("/api/saves?edition=bedrock");
    ASSERT_EQ(saves->status, 200) << saves->body;
    EXPECT_EQ(json::parse(saves->body), json::parse(R"({"saves":[],"dir":""})"));

    ASSERT_EQ(post("/action/start")->status, 200);
    ASSERT_TRUE(app.waitStatus(id, "running"));
    // The console stream is opened before any command, so every echo after this point is captured.
    test::EventStreamReader console(app.port(), "/api/servers/" + id + "/console?t=" + app.token());
    ASSERT_EQ(post("/command", {{"command", "fakejoin Steve 2535412345678901"}})->status, 200);
    ASSERT_TRUE(eventually([&] { return get("/players")["online"] == json{"Steve"}; }));
    const json joined = get("/players");
    EXPECT_EQ(joined["edition"], "bedrock");
    EXPECT_EQ(joined["running"], true);
    EXPECT_EQ(joined["onlineSince"][0]["name"], "Steve");

    // Commands the server carries out on its own files.
    for (const json& action : {json{{"action", "whitelist-on"}}, json{{"action", "whitelist-add"}, {"player", "Steve"}},
                               json{{"action", "whitelist-add"}, {"player", "Alex"}},
                               json{{"action", "op"}, {"player", "Steve"}}}) {
        // Each action is sent to the server as a console command, and the server edits its own
        // files. That is why the check below polls until ops holds one entry.
        const auto sent = post("/players/action", action);
        ASSERT_EQ(sent->status, 200) << sent->body;
    }
    ASSERT_TRUE(eventually([&] { return get("/players")["ops"].size() == 1; })) << get("/players").dump();
    json players = get("/players");
    EXPECT_EQ(players["ops"], json::parse(R"([{"name":"Steve","uuid":"2535412345678901"}])"));
    // Players added to the allow-list by name have an empty uuid.
    EXPECT_EQ(players["whitelist"], json::parse(R"([{"name":"Alex","uuid":""},{"name":"Steve","uuid":""}])"));
    EXPECT_EQ(players["whitelistOn"], true);
    EXPECT_NE(test::readFile(folder / "server.properties").find("allow-list=true\n"), std::string::npos);
    const auto sentOp = post("/players/action", {{"action", "gamemode"}, {"player", "Steve"}, {"mode", "creative"}});
    // The player's name is quoted in the generated command.
    EXPECT_EQ(json::parse(sentOp->body)["command"], "gamemode creative \"Steve\"");

    // Removal edits the file and has the server read it again.
    ASSERT_EQ(post("/players/remove", {{"list", "ops"}, {"name", "steve"}})->status, 200);
    ASSERT_EQ(post("/players/remove", {{"list", "whitelist"}, {"name", "Alex"}})->status, 200);
    EXPECT_EQ(json::parse(test::readFile(folder / "permissions.json")), json::array());
    EXPECT_EQ(json::parse(test::readFile(folder / "allowlist.json")),
              json::parse(R"([{"ignoresPlayerLimit":false,"name":"Steve"}])"));
    // After each edit, the program sends a reload so the running server reads the file again.
    EXPECT_TRUE(console.waitFor(echoed("permission reload"), 10s));
    EXPECT_TRUE(console.waitFor(echoed("allowlist reload"), 10s));

    ASSERT_EQ(post("/command", {{"command", "fakeleave Steve"}})->status, 200);
    ASSERT_TRUE(eventually([&] { return get("/players")["online"] == json::array(); }));

    // The backup copies what the server named, not what the log grew to after.
    const auto started = post("/backups/create", {{"world", ""}, {"full", false}});
    ASSERT_EQ(started->status, 200) << started->body;
    // An empty busy field means the backup has finished.
    ASSERT_TRUE(eventually([&] { return get("/backups")["backups"].size() == 1 && get("")["summary"]["busy"] == ""; },
                           30s));
    const fs::path zip = dir / "data" / "backups" / id / get("/backups")["backups"][0]["file"].get<std::string>();
    // The log on disk has grown to 122 bytes, while the zip holds the 100 bytes the server named
    // during the hold.
    EXPECT_EQ(fs::file_size(worlds / "Bedrock level" / "db" / "000003.log"), 122u) << "the fake grew its log";
    EXPECT_EQ(test::runProgram("/usr/bin/unzip", {"-p", zip.string(), "Bedrock level/db/000003.log"}).output,
              std::string(100, 'x'));
    const std::string names = test::runProgram("/usr/bin/unzip", {"-Z1", zip.string()}).output;
    EXPECT_EQ(names, "Bedrock level/db/000003.log\nBedrock level/db/CURRENT\nBedrock level/level.dat\n"
                     "Bedrock level/levelname.txt\n");
    // The console order must be "save hold", then "Saving...", then the resume line, and the
    // resume line must appear only once.
    ASSERT_TRUE(console.waitFor("Changes to the level are resumed.", 10s));
    const std::string text = console.text();
    const auto held = text.find(echoed("save hold"));
    const auto saving = text.find("Saving...");
    const auto resumed = text.find("Changes to the level are resumed.");
    ASSERT_NE(held, std::string::npos) << text;
    EXPECT_LT(held, saving);
    EXPECT_LT(saving, resumed);
    EXPECT_EQ(text.find("Changes to the level are resumed.", resumed + 1), std::string::npos) << "resumed once";
    // The program's repeated save queries are not echoed to the console.
    EXPECT_EQ(text.find(echoed("save query")), std::string::npos) << "the queries are not echoed";
    ASSERT_EQ(post("/action/stop")->status, 200);
    ASSERT_TRUE(app.waitStatus(id, "stopped"));
}

}  // namespace
}  // namespace bv
