// Players: actions as console commands, the list files as the game writes
// them, and the routes of the real program, stopped and running the fake
// game server.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "content/players.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// The tables name only the fields an action uses.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

TEST(PlayerCommand, ActionsBecomeExactCommands) {
    struct Case {
        PlayerAction action;
        const char* command;
    };
    const Case cases[] = {
        {{.action = "op", .player = " Steve "}, "op Steve"},
        {{.action = "deop", .player = "Steve"}, "deop Steve"},
        {{.action = "kick", .player = "Steve", .reason = "  too loud "}, "kick Steve too loud"},
        {{.action = "kick", .player = "Steve"}, "kick Steve"},
        {{.action = "ban", .player = ".BedrockKid", .reason = "griefing"}, "ban .BedrockKid griefing"},
        {{.action = "pardon", .player = "Steve"}, "pardon Steve"},
        {{.action = "pardon-ip", .target = " 10.0.0.7 "}, "pardon-ip 10.0.0.7"},
        {{.action = "kill", .player = "@e[type=zombie]"}, "kill @e[type=zombie]"},
        {{.action = "heal", .player = "Steve"}, "effect give Steve minecraft:instant_health 1 10"},
        {{.action = "feed", .player = "Steve"}, "effect give Steve minecraft:saturation 1 20"},
        {{.action = "msg", .player = "Steve", .reason = "안녕하세요"}, "tell Steve 안녕하세요"},
        {{.action = "tp", .player = "Steve", .target = "Alex"}, "tp Steve Alex"},
        {{.action = "give", .player = "@a", .item = "diamond", .count = 64}, "give @a minecraft:diamond 64"},
        {{.action = "give", .player = "Steve", .item = "mymod:ruby", .count = 0}, "give Steve mymod:ruby 1"},
        {{.action = "give", .player = "Steve", .item = "stone", .count = 99999}, "give Steve minecraft:stone 6400"},
        {{.action = "give", .player = "Steve", .item = "diamond_sword[damage=5]", .count = 1},
         "give Steve minecraft:diamond_sword[damage=5] 1"},
        {{.action = "gamemode", .player = "Steve", .mode = "creative"}, "gamemode creative Steve"},
        {{.action = "whitelist-on"}, "whitelist on"},
        {{.action = "whitelist-off"}, "whitelist off"},
        {{.action = "whitelist-add", .player = "Alex"}, "whitelist add Alex"},
        {{.action = "whitelist-remove", .player = "Alex"}, "whitelist remove Alex"},
    };
    for (const auto& c : cases) {
        auto got = playerCommand(c.action);
        ASSERT_TRUE(got) << c.action.action << ": " << got.error().message();
        EXPECT_EQ(*got, c.command);
    }
}

TEST(PlayerCommand, RefusesWhatWouldChangeTheCommand) {
    struct Case {
        PlayerAction action;
        const char* error;  // part of the refusal
    };
    const Case cases[] = {
        {{.action = "op", .player = "Steve\nstop"}, "줄바꿈"},
        {{.action = "op", .player = "Steve\rstop"}, "줄바꿈"},
        {{.action = "op", .player = "Steve stop"}, "플레이어 이름"},
        {{.action = "op", .player = "Steve;stop"}, "플레이어 이름"},
        {{.action = "op", .player = ""}, "플레이어 이름"},
        {{.action = "op", .player = "abcdefghijklmnopqrstu"}, "플레이어 이름"},
        {{.action = "op", .player = "@a] stop"}, "플레이어 이름"},
        {{.action = "kick", .player = "Steve", .reason = "bye\nstop"}, "줄바꿈"},
        {{.action = "ban", .player = "Steve", .reason = "\xC2\xA7" "4red"}, "§"},
        {{.action = "msg", .player = "Steve", .reason = "hi\r\nop Mallory"}, "줄바꿈"},
        {{.action = "msg", .player = "Steve", .reason = "   "}, "메시지를 입력해"},
        {{.action = "tp", .player = "Steve", .target = "Alex op"}, "이동할 대상"},
        {{.action = "tp", .player = "Steve", .target = "Alex\nstop"}, "줄바꿈"},
        {{.action = "pardon-ip", .target = "1.2.3.4 x"}, "IP가 올바르지"},
        {{.action = "pardon-ip", .target = ""}, "IP가 올바르지"},
        {{.action = "give", .player = "Steve", .item = "Diamond"}, "아이템 ID"},
        {{.action = "give", .player = "Steve", .item = "diamond 64\nstop"}, "줄바꿈"},
        {{.action = "give", .player = "Steve", .item = "diamond 64"}, "아이템 ID"},
        {{.action = "gamemode", .player = "Steve", .mode = "creative\nstop"}, "줄바꿈"},
        {{.action = "gamemode", .player = "Steve", .mode = "god"}, "게임모드"},
        {{.action = "whitelist-on", .target = "x\n"}, "줄바꿈"},
        {{.action = "sudo", .player = "Steve"}, "알 수 없는 동작"},
    };
    for (const auto& c : cases) {
        auto got = playerCommand(c.action);
        ASSERT_FALSE(got) << c.action.action << " gave " << *got;
        EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
    }
}

TEST(PlayerLists, ReadsSortedAndToleratesOddEntries) {
    test::TempDir dir;
    test::writeFile(dir / "ops.json", R"([{"name":"bob","uuid":"u2","level":4,"bypassesPlayerLimit":false},
        {"name":"Alice","uuid":"u1","level":"x"}, 7])");
    auto ops = readPlayerList(dir / "ops.json");
    ASSERT_TRUE(ops) << ops.error().message();
    ASSERT_EQ(ops->size(), 2u);
    EXPECT_EQ((*ops)[0].name, "Alice");
    EXPECT_EQ((*ops)[0].level, 0);
    EXPECT_EQ((*ops)[1].name, "bob");
    EXPECT_EQ((*ops)[1].level, 4);

    auto missing = readPlayerList(dir / "whitelist.json");
    ASSERT_TRUE(missing);
    EXPECT_TRUE(missing->empty());

    test::writeFile(dir / "banned-ips.json", "{ not json");
    auto broken = readBannedIps(dir / "banned-ips.json");
    ASSERT_FALSE(broken);
    EXPECT_NE(broken.error().message().find("banned-ips.json"), std::string::npos) << broken.error().message();
    test::writeFile(dir / "banned-players.json", R"({"name":"x"})");
    EXPECT_FALSE(readPlayerList(dir / "banned-players.json"));
}

TEST(PlayerLists, RemovingKeepsEveryOtherFieldAndEntry) {
    test::TempDir dir;
    test::writeFile(dir / "banned-players.json",
                    R"([{"uuid":"u1","name":"Griefer","created":"2024-01-01 10:00:00 +0000","source":"Server",
                         "expires":"forever","reason":"x"},
                        {"name":"Keeper","uuid":"u2","source":"Console","expires":"forever","extra":{"a":[1,2]}}])");
    ASSERT_TRUE(removeFromListFile(dir.path(), "banned", "griefer"));
    const json kept = json::parse(test::readFile(dir / "banned-players.json"));
    EXPECT_EQ(kept, json::parse(R"([{"name":"Keeper","uuid":"u2","source":"Console","expires":"forever",
                                     "extra":{"a":[1,2]}}])"));
    // Written as the game would read it: two-space indent, keys in alphabetical order.
    EXPECT_EQ(test::readFile(dir / "banned-players.json").substr(0, 21), "[\n  {\n    \"expires\": ");

    test::writeFile(dir / "banned-ips.json", R"([{"ip":"10.0.0.7","source":"Server"},{"ip":"10.0.0.8"}])");
    ASSERT_TRUE(removeFromListFile(dir.path(), "bannedIps", "10.0.0.7"));
    EXPECT_EQ(json::parse(test::readFile(dir / "banned-ips.json")), json::parse(R"([{"ip":"10.0.0.8"}])"));

    EXPECT_FALSE(removeFromListFile(dir.path(), "friends", "x"));
}

TEST(PlayerLists, ABrokenFileIsRefusedAndLeftAsItWas) {
    test::TempDir dir;
    for (const std::string text : {"[{\"name\":\"Steve\"}", "{\"name\":\"Steve\"}", "[\"Steve\", {\"name\":\"Alex\"}]"}) {
        test::writeFile(dir / "whitelist.json", text);
        auto removed = removeFromListFile(dir.path(), "whitelist", "Steve");
        ASSERT_FALSE(removed) << text;
        EXPECT_NE(removed.error().message().find("whitelist.json"), std::string::npos) << removed.error().message();
        EXPECT_EQ(test::readFile(dir / "whitelist.json"), text);
    }
}

class PlayerRoutes : public ::testing::Test {
protected:
    fs::path data() const { return dir / "data"; }
    fs::path serverDir() const { return data() / "servers/g"; }
    void writeServer(const std::string& type = "paper", json extra = json::object()) {
        test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("g", type, extra)}).dump());
        test::writeFile(serverDir() / "server.properties", "white-list=true\nmax-players=12abc\n");
    }
    static json body(const httplib::Result& r) { return json::parse(r->body); }
    test::TempDir dir;
};

TEST_F(PlayerRoutes, StoppedServerShowsListsAndEditsFiles) {
    writeServer();
    test::writeFile(serverDir() / "ops.json", R"([{"uuid":"u1","name":"Steve","level":4,"bypassesPlayerLimit":true}])");
    test::writeFile(serverDir() / "whitelist.json", "this is not json");
    test::writeFile(serverDir() / "banned-ips.json", R"([{"ip":"10.0.0.7","reason":"spam","source":"Server"}])");
    test::AppProcess app(data());

    const auto got = app.get("/api/servers/g/players");
    ASSERT_EQ(got->status, 200) << got->body;
    const json players = body(got);
    EXPECT_EQ(players["edition"], "java");
    EXPECT_EQ(players["ops"], json::parse(R"([{"name":"Steve","uuid":"u1","level":4}])"));
    EXPECT_EQ(players["whitelist"], json::array());
    EXPECT_EQ(players["banned"], json::array());
    EXPECT_EQ(players["bannedIps"], json::parse(R"([{"ip":"10.0.0.7","reason":"spam"}])"));
    EXPECT_EQ(players["whitelistOn"], true);
    EXPECT_EQ(players["maxPlayers"], 12);
    EXPECT_EQ(players["running"], false);
    ASSERT_EQ(players["errors"].size(), 1u);
    EXPECT_NE(players["errors"][0].get<std::string>().find("whitelist.json"), std::string::npos);

    // The broken file is refused, not overwritten.
    const auto broken = app.post("/api/servers/g/players/remove", R"({"list":"whitelist","name":"Steve"})");
    EXPECT_EQ(broken->status, 500) << broken->body;
    EXPECT_EQ(test::readFile(serverDir() / "whitelist.json"), "this is not json");

    const auto removed = app.post("/api/servers/g/players/remove", R"({"list":"ops","name":"steve"})");
    ASSERT_EQ(removed->status, 200) << removed->body;
    EXPECT_EQ(json::parse(test::readFile(serverDir() / "ops.json")), json::array());
    EXPECT_EQ(body(app.get("/api/servers/g/players"))["ops"], json::array());  // not the list read before
    // A file the game rewrites with entries of the same length is read again too.
    test::writeFile(serverDir() / "whitelist.json", R"([{"uuid":"u2","name":"Alex"}])");
    EXPECT_EQ(body(app.get("/api/servers/g/players"))["whitelist"], json::parse(R"([{"name":"Alex","uuid":"u2"}])"));
    test::writeFile(serverDir() / "whitelist.json", R"([{"uuid":"u3","name":"Brit"}])");
    EXPECT_EQ(body(app.get("/api/servers/g/players"))["whitelist"], json::parse(R"([{"name":"Brit","uuid":"u3"}])"));
    const auto ip = app.post("/api/servers/g/players/remove", R"({"list":"bannedIps","name":"10.0.0.7"})");
    ASSERT_EQ(ip->status, 200) << ip->body;
    EXPECT_EQ(json::parse(test::readFile(serverDir() / "banned-ips.json")), json::array());

    const auto stopped = app.post("/api/servers/g/players/action", R"({"action":"op","player":"Alex"})");
    EXPECT_EQ(stopped->status, 400);
    EXPECT_NE(body(stopped)["error"].get<std::string>().find("서버를 켠 뒤"), std::string::npos) << stopped->body;
    const auto wrongType = app.post("/api/servers/g/players/action", R"({"action":"op","player":["Alex"]})");
    EXPECT_EQ(wrongType->status, 400);
}

// A stopped Bedrock server: the allow list by name, operators by XUID named
// through the players it has seen, edits straight to the files, and the
// actions it has no command for refused before the running check.
TEST_F(PlayerRoutes, StoppedBedrockServerListsAndEditsItsFiles) {
    writeServer("bedrock");
    test::writeFile(serverDir() / "server.properties", "allow-list=true\nallow-cheats=false\nmax-players=x\n");
    test::writeFile(serverDir() / "allowlist.json",
                    R"([{"ignoresPlayerLimit":false,"name":"steve","xuid":"1"},{"ignoresPlayerLimit":true,"name":"Alex"}])");
    test::writeFile(serverDir() / "permissions.json",
                    R"([{"permission":"operator","xuid":"1"},{"permission":"member","xuid":"2"},)"
                    R"({"permission":"operator","xuid":"99"}])");
    test::writeFile(serverDir() / ".rovo-players.json", R"({"1":"steve"})");
    test::AppProcess app(data());

    const auto got = app.get("/api/servers/g/players");
    ASSERT_EQ(got->status, 200) << got->body;
    const json players = body(got);
    EXPECT_EQ(players["edition"], "bedrock");
    EXPECT_EQ(players["whitelist"], json::parse(R"([{"name":"Alex","uuid":""},{"name":"steve","uuid":"1"}])"));
    EXPECT_EQ(players["ops"], json::parse(R"([{"name":"steve","uuid":"1"},{"name":"XUID 99","uuid":"99"}])"));
    EXPECT_EQ(players["banned"], json::array());
    EXPECT_EQ(players["bannedIps"], json::array());
    EXPECT_EQ(players["whitelistOn"], true);
    EXPECT_EQ(players["cheats"], false);
    EXPECT_EQ(players["maxPlayers"], 10);
    EXPECT_EQ(players["running"], false);

    // An operator with no known name goes by exactly the text it is shown under.
    ASSERT_EQ(app.post("/api/servers/g/players/remove", R"({"list":"ops","name":"xuid 99"})")->status, 200);
    EXPECT_EQ(json::parse(test::readFile(serverDir() / "permissions.json")).size(), 3u);
    ASSERT_EQ(app.post("/api/servers/g/players/remove", R"({"list":"ops","name":"XUID 99"})")->status, 200);
    ASSERT_EQ(app.post("/api/servers/g/players/remove", R"({"list":"ops","name":"STEVE"})")->status, 200);
    EXPECT_EQ(json::parse(test::readFile(serverDir() / "permissions.json")),
              json::parse(R"([{"permission":"member","xuid":"2"}])"));
    ASSERT_EQ(app.post("/api/servers/g/players/remove", R"({"list":"whitelist","name":"ALEX"})")->status, 200);
    EXPECT_EQ(test::readFile(serverDir() / "allowlist.json"),
              json::parse(R"([{"ignoresPlayerLimit":false,"name":"steve","xuid":"1"}])").dump(2));

    const auto banned = app.post("/api/servers/g/players/remove", R"({"list":"banned","name":"steve"})");
    EXPECT_EQ(banned->status, 400);
    test::writeFile(serverDir() / "allowlist.json", "{broken");
    const auto unreadable = app.post("/api/servers/g/players/remove", R"({"list":"whitelist","name":"steve"})");
    EXPECT_EQ(unreadable->status, 500) << unreadable->body;
    EXPECT_EQ(test::readFile(serverDir() / "allowlist.json"), "{broken");
    EXPECT_EQ(body(app.get("/api/servers/g/players"))["whitelist"], json::array());

    const auto ban = app.post("/api/servers/g/players/action", R"({"action":"ban","player":"steve"})");
    EXPECT_EQ(ban->status, 400);
    EXPECT_EQ(body(ban)["error"], "베드락 서버에는 차단(밴) 기능이 없습니다. 허용 목록을 켜고 들어올 사람만 넣어 주세요");
    const auto stopped = app.post("/api/servers/g/players/action", R"({"action":"op","player":"steve"})");
    EXPECT_NE(body(stopped)["error"].get<std::string>().find("서버를 켠 뒤"), std::string::npos) << stopped->body;
}

TEST_F(PlayerRoutes, RunningServerGetsCommandsAndNeverInjections) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    writeServer("paper", {{"launch", {"-jar", BV_FAKE_GAME_SERVER_JAR}},
                          {"javaPath", "java"},
                          {"javaMajor", 17},
                          {"port", test::unusedPort()},
                          {"minRam", 64},
                          {"maxRam", 256}});
    const std::string opsBefore = R"([{"name":"Steve","uuid":"u1","level":4}])";
    test::writeFile(serverDir() / "ops.json", opsBefore);
    test::AppProcess app(data());
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));
    test::EventStreamReader console(app.port(), "/api/servers/g/console?t=" + app.token());

    ASSERT_EQ(app.post("/api/servers/g/command", R"({"command":"join Alex"})")->status, 200);
    json players;
    for (int i = 0; i < 200; ++i) {
        players = body(app.get("/api/servers/g/players"));
        if (!players["online"].empty()) break;
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_EQ(players["online"], json({"Alex"}));
    ASSERT_EQ(players["onlineSince"].size(), 1u);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    EXPECT_NEAR(players["onlineSince"][0]["joinedAt"].get<double>(), static_cast<double>(now.count()), 30);
    EXPECT_GE(players["onlineSince"][0]["seconds"].get<int>(), 0);
    EXPECT_EQ(players["running"], true);

    const auto op = app.post("/api/servers/g/players/action", R"({"action":"gamemode","player":"Alex","mode":"creative"})");
    ASSERT_EQ(op->status, 200) << op->body;
    EXPECT_EQ(body(op)["command"], "gamemode creative Alex");

    for (const char* bad : {R"({"action":"kick","player":"Alex","reason":"bye\nstop"})",
                            R"({"action":"op","player":"Alex\r\nstop"})",
                            R"({"action":"op","player":"Alex stop"})",
                            R"({"action":"ban","player":"Alex","reason":"\u00a7kstop"})",
                            R"({"action":"give","player":"Alex","item":"stone\nstop"})"}) {
        const auto refused = app.post("/api/servers/g/players/action", bad);
        EXPECT_EQ(refused->status, 400) << bad;
    }
    const auto badRemove = app.post("/api/servers/g/players/remove", R"({"list":"ops","name":"Steve\nstop"})");
    EXPECT_EQ(badRemove->status, 400);
    const auto remove = app.post("/api/servers/g/players/remove", R"({"list":"ops","name":"Steve"})");
    ASSERT_EQ(remove->status, 200) << remove->body;

    // The stream carries the lines as JSON, where ">" is written \u003e.
    ASSERT_TRUE(console.waitFor(R"("\u003e deop Steve")", 10s)) << console.text();
    const std::string text = console.text();
    EXPECT_NE(text.find(R"("\u003e gamemode creative Alex")"), std::string::npos) << text;
    for (const char* never : {R"(\u003e stop)", R"(\u003e kick)", R"(\u003e ban)", R"(\u003e op Alex)",
                              R"(\u003e give)", R"(Steve\nstop)"})
        EXPECT_EQ(text.find(never), std::string::npos) << never << " in " << text;
    // While running the game owns the file: the removal went by command only.
    EXPECT_EQ(test::readFile(serverDir() / "ops.json"), opsBefore);
    EXPECT_EQ(body(app.get("/api/servers/g"))["summary"]["status"], "running");
}

}  // namespace
}  // namespace bv
