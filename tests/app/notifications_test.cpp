// The program's webhook notifications through the real program: the
// settings in manager.json, the secret address kept out of the page and the
// log, and what arrives at a fake webhook.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_webhook.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Marker text placed inside refused webhook addresses; finding it in any answer body or in
// manager.log would mean the address leaked.
constexpr const char* kSecret = "SECRETtoken";

// Fixture with a temporary folder whose data subfolder the program runs in, plus a fake webhook
// receiver that records what it is sent.
class Notifications : public ::testing::Test {
protected:
    fs::path data() const { return dir.path() / "data"; }
    // Passed as environment to the program process so it accepts the fake receiver's loopback
    // address.
    static std::map<std::string, std::string> loopbackHooks() { return {{"BV_WEBHOOK_ALLOW_LOOPBACK", "1"}}; }
    // One server "g" on the fake game server, with a webhook that wants
    // every event.
    void writeServerAndHook(json launch = {"-jar", BV_FAKE_GAME_SERVER_JAR}, bool autoRestart = false) {
        json notifications{{"webhook", hook.url()}, {"events", json::array()}};
        for (const char* e : {"started", "stopped", "crashed", "restarted", "gaveUp", "backupDone", "backupFailed",
                              "playerJoined", "playerLeft"})
            notifications["events"].push_back(e);
        // Settings for the fake game server on a free port, renamed Lobby so every message carries
        // that name, with the given launch and auto-restart.
        json settings = test::fakeGameServerSettings(test::unusedPort());
        settings.update({{"name", "Lobby"}, {"launch", launch}, {"autoRestart", autoRestart}});
        const json server = test::serverRecord("g", "paper", settings);
        // Both migration flags are set, so loading leaves the server's port and properties alone.
        test::writeFile(data() / "manager.json",
                        test::registryFile({server}, {{"defaultPortDone", true},
                                                      {"whitelistFixed", true},
                                                      {"notifications", notifications}})
                            .dump());
        test::writeFile(data() / "servers/g/server.properties", "server-port=25565\n");
    }
    static void command(const test::AppProcess& app, const std::string& text) {
        // Sends console text to server g; the expected messages show that the fake game server
        // turns join and leave commands into player events.
        ASSERT_EQ(app.post("/api/servers/g/command", json{{"command", text}}.dump())->status, 200) << text;
    }
    json managerFile() const { return json::parse(test::readFile(data() / "manager.json")); }
    // Parses an answer's body, but records a failure and returns an empty object when no answer
    // came, so later lookups do not throw.
    static json body(const httplib::Result& r) {
        if (!r) {
            ADD_FAILURE() << "no answer: " << httplib::to_string(r.error());
            return json::object();
        }
        return json::parse(r->body);
    }

    test::TempDir dir;
    test::FakeWebhook hook;
};

// Settings start unconfigured, and the test message is refused without a webhook. Malformed bodies
// are refused without echoing the address. A valid change is saved to manager.json, reported only
// as configured, and survives a restart, and clearing the address removes its key.
TEST_F(Notifications, SettingsAreSavedKeptAcrossRestartsAndTheAddressNeverLeavesTheProgram) {
    {
        test::AppProcess app(data(), {}, true, loopbackHooks());
        const json fresh = body(app.get("/api/notifications"));
        EXPECT_EQ(fresh["configured"], false);
        EXPECT_EQ(fresh["allEvents"].size(), 9u);
        // Nothing to test yet.
        const auto early = app.post("/api/notifications/test");
        EXPECT_EQ(early->status, 400);
        EXPECT_NE(body(early)["error"].get<std::string>().find("웹훅"), std::string::npos) << early->body;

        // Refused inputs: two addresses the program rejects, an unknown event name, a non-string
        // webhook and a body that is not an object.
        for (const char* bad : {R"({"webhook":"http://discord.example/api/webhooks/1/SECRETtoken"})",
                                R"({"webhook":"nonsense SECRETtoken"})", R"({"events":["started","nope"]})",
                                R"({"webhook":5})", R"([1])"}) {
            const auto refused = app.put("/api/notifications", bad);
            EXPECT_EQ(refused->status, 400) << bad;
            EXPECT_EQ(refused->body.find(kSecret), std::string::npos) << refused->body;
        }
        // None of the refused bodies changed the settings.
        EXPECT_EQ(body(app.get("/api/notifications"))["configured"], false);

        const json change{{"webhook", hook.url()}, {"events", {"started", "playerJoined"}}};
        const auto saved = app.put("/api/notifications", change.dump());
        ASSERT_EQ(saved->status, 200) << saved->body;
        EXPECT_EQ(saved->body.find(kSecret), std::string::npos) << saved->body;
        const json view = body(app.get("/api/notifications"));
        EXPECT_EQ(view["configured"], true);
        EXPECT_EQ(view["events"], json({"started", "playerJoined"}));
        EXPECT_EQ(app.get("/api/notifications")->body.find(kSecret), std::string::npos);
        EXPECT_EQ(managerFile()["notifications"]["webhook"], hook.url());

        // Only the events change: the address stays.
        ASSERT_EQ(app.put("/api/notifications", R"({"events":["started","stopped"]})")->status, 200);
        EXPECT_EQ(managerFile()["notifications"]["webhook"], hook.url());

        // The test message reaches the receiver, and its content carries the word checked below.
        ASSERT_EQ(app.post("/api/notifications/test")->status, 200);
        const auto hits = hook.waitForHits(1);
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_NE(hits[0].content.find("시험"), std::string::npos) << hits[0].content;
        // Quitting through the API lets the first process finish before the second one starts on
        // the same folder.
        ASSERT_EQ(app.post("/api/quit")->status, 200);
        ASSERT_TRUE(app.waitExit(30s));
    }
    test::AppProcess again(data(), {}, true, loopbackHooks());
    const json view = body(again.get("/api/notifications"));
    EXPECT_EQ(view["configured"], true);
    EXPECT_EQ(view["events"], json({"started", "stopped"}));
    // manager.log, written across both runs, must not contain the marker.
    EXPECT_EQ(test::readFile(data() / "manager.log").find(kSecret), std::string::npos);

    // Removing the address leaves only the chosen events in the file.
    ASSERT_EQ(again.put("/api/notifications", R"({"webhook":""})")->status, 200);
    EXPECT_FALSE(managerFile()["notifications"].contains("webhook"));
    EXPECT_EQ(again.post("/api/notifications/test")->status, 400);
}

// A manager.json without a notifications key loads as unconfigured, and a save for an unrelated
// change does not add default notification settings.
TEST_F(Notifications, AnOlderFileLoadsAndUntouchedSettingsAreNotWritten) {
    test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("a"), test::serverRecord("b")}).dump());
    test::AppProcess app(data(), {}, true, loopbackHooks());
    EXPECT_EQ(body(app.get("/api/notifications"))["configured"], false);
    ASSERT_EQ(app.post("/api/servers/order", R"({"ids":["b","a"]})")->status, 200);
    const json file = managerFile();
    EXPECT_EQ(file["order"], json({"b", "a"}));
    EXPECT_FALSE(file.contains("notifications")) << file.dump();
}

// One run of server g sends six messages in this order: start, two joins, one leave, stop, then a
// finished backup of the world written just before.
TEST_F(Notifications, AServersLifeArrivesAtTheWebhookInOrder) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    writeServerAndHook();
    test::AppProcess app(data(), {}, true, loopbackHooks());
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));
    command(app, "join Alex");
    command(app, "join Steve");
    command(app, "leave Alex");
    ASSERT_EQ(app.post("/api/servers/g/action/stop", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "stopped"));
    // A world file gives the backup something to archive.
    test::writeFile(data() / "servers/g/world/level.dat", "level");
    ASSERT_EQ(app.post("/api/servers/g/backups/create", "{}")->status, 200);

    const auto hits = hook.waitForHits(6);
    std::vector<std::string> got;
    for (const auto& h : hits) got.push_back(h.content);
    ASSERT_EQ(got.size(), 6u) << testing::PrintToString(got);
    // The backslash before the underscore shows that the file name is markdown-escaped inside the
    // message.
    const std::vector<std::string> expected{"**Lobby** 서버가 시작", "**Lobby** 서버에 Alex 님이 들어",
                                            "**Lobby** 서버에 Steve 님이 들어", "**Lobby** 서버에서 Alex 님이 나갔",
                                            "**Lobby** 서버가 정지", R"(**Lobby** 백업을 마쳤습니다: 월드 백업 world\_)"};
    for (size_t i = 0; i < expected.size(); ++i)
        EXPECT_NE(got[i].find(expected[i]), std::string::npos) << i << ": " << got[i];
    // The backup message ends with the archive's file name.
    EXPECT_TRUE(got[5].ends_with(".zip")) << got[5];
    // Steve's session ends with the server: no message for that.
    EXPECT_EQ(hook.contents().size(), 6u);
}

// With auto-restart on and a server that crashes half a second after each start, the messages must
// be: start, then crash and restart three times, a fourth crash, and giving up.
TEST_F(Notifications, ACrashingServerReportsItsCrashesRestartsAndGivingUp) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    writeServerAndHook({"-jar", BV_FAKE_GAME_SERVER_JAR, "--crash-after", "0.5"}, true);
    test::AppProcess app(data(), {}, true, loopbackHooks());
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    // Four runs: started, then three restarts, each ending in a crash; the
    // fourth crash gives up.
    const auto hits = hook.waitForHits(9, 90s);
    std::vector<std::string> kinds;
    // Sorts each message by a phrase it contains; an unmatched message is kept whole so a failure
    // prints it.
    for (const auto& h : hits) {
        const std::string& c = h.content;
        if (c.find("자동 재시작을 멈췄") != std::string::npos) kinds.push_back("gaveUp");
        else if (c.find("자동으로 다시 시작") != std::string::npos) kinds.push_back("restarted");
        else if (c.find("비정상적으로 종료되었습니다: ") != std::string::npos) kinds.push_back("crashed");
        else if (c.find("서버가 시작") != std::string::npos) kinds.push_back("started");
        else kinds.push_back(c);
    }
    EXPECT_EQ(kinds, (std::vector<std::string>{"started", "crashed", "restarted", "crashed", "restarted", "crashed",
                                               "restarted", "crashed", "gaveUp"}));
}

// The receiver is scripted never to answer its first request; two start and stop rounds must still
// finish quickly, and only that first request has reached the receiver.
TEST_F(Notifications, AHangingWebhookDoesNotHoldUpAServer) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    test::FakeWebhook::Answer hang;
    hang.hang = true;
    hook.script({hang});
    writeServerAndHook();
    test::AppProcess app(data(), {}, true, loopbackHooks());
    const auto before = std::chrono::steady_clock::now();
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
        ASSERT_TRUE(app.waitStatus("g", "running"));
        ASSERT_EQ(app.post("/api/servers/g/action/stop", "")->status, 200);
        ASSERT_TRUE(app.waitStatus("g", "stopped"));
    }
    // The first message still hangs; the notifier gives a request 10 s.
    EXPECT_EQ(hook.contents().size(), 1u);
    // Nine seconds is under the 10 s limit, so the rounds cannot have waited for the hanging
    // request to end.
    EXPECT_LT(std::chrono::steady_clock::now() - before, 9s);
}

}  // namespace
}  // namespace bv
