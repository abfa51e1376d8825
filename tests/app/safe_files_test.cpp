// The program's own files under pressure, through HTTP against the program:
// saves racing each other, a save that fails, a registry that cannot be read,
// a second instance on another spelling of the folder, and being told to end
// by a signal.
#include <gtest/gtest.h>

#include <csignal>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

class SafeFiles : public ::testing::Test {
protected:
    fs::path data() const { return dir / "data"; }
    // One stopped server "g" with a server.properties of its own.
    void writeOneServer(json extra = json::object()) {
        test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("g", "paper", extra)}).dump());
        test::writeFile(data() / "servers" / "g" / "server.properties", "#kept comment\nmotd=hello\n");
    }
    std::string errorOf(const httplib::Result& answer) { return json::parse(answer->body).value("error", ""); }

    test::TempDir dir;
};

// Twelve edits of the settings and twelve of server.properties at once: the
// registry is one whole JSON document holding the last state, and no edit of
// server.properties is lost to another.
TEST_F(SafeFiles, ParallelEditsLeaveWholeFilesWithEveryChange) {
    writeOneServer();
    std::optional<test::AppProcess> app(std::in_place, data());
    std::vector<std::thread> clients;
    std::atomic<int> answeredOk{0};
    for (int i = 0; i < 12; ++i) {
        clients.emplace_back([&, i] {
            const std::string name = "서버" + std::string(static_cast<size_t>(1 + i * 7), 'x');
            auto answer = app->put("/api/servers/g/config", json{{"name", name}, {"maxRam", 1024 + i * 512}}.dump());
            if (answer && answer->status == 200) ++answeredOk;
        });
        clients.emplace_back([&, i] {
            const json values = {{"key-" + std::to_string(i), "value-" + std::to_string(i)}};
            auto answer = app->put("/api/servers/g/properties", json{{"values", values}}.dump());
            if (answer && answer->status == 200) ++answeredOk;
        });
    }
    for (auto& c : clients) c.join();
    EXPECT_EQ(answeredOk, 24);

    const json detail = json::parse(app->get("/api/servers/g")->body);
    const json saved = json::parse(test::readFile(data() / "manager.json"));  // throws on trailing bytes
    ASSERT_EQ(saved["servers"].size(), 1u);
    EXPECT_EQ(saved["servers"][0]["name"], detail["config"]["name"]);
    EXPECT_EQ(saved["servers"][0]["maxRam"], detail["config"]["maxRam"]);
    const std::string props = test::readFile(data() / "servers" / "g" / "server.properties");
    EXPECT_TRUE(props.starts_with("#kept comment\nmotd=hello\n")) << props;
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(props.find("key-" + std::to_string(i) + "=value-" + std::to_string(i) + "\n"), std::string::npos)
            << props;
    for (const auto& entry : fs::directory_iterator(data()))
        EXPECT_FALSE(entry.path().extension() == ".tmp") << entry.path();

    // Killed outright, the next start finds the registry whole.
    ASSERT_TRUE(platform::terminateProcess(app->pid()));
    ASSERT_TRUE(app->waitExit(10s));
    fs::remove(data() / ".rovo-url");
    app.emplace(data());
    EXPECT_FALSE(fs::exists(data() / "manager.json.broken"));
    const json state = json::parse(app->get("/api/state")->body);
    ASSERT_EQ(state["servers"].size(), 1u);
    EXPECT_EQ(state["app"]["warning"], "");
}

// The registry's name taken by a folder once the program runs: every request
// that saves answers the failure, and a delete keeps the server's files.
TEST_F(SafeFiles, AFailedSaveIsTheAnswer) {
    writeOneServer();
    test::AppProcess app(data());
    fs::remove(data() / "manager.json");
    fs::create_directories(data() / "manager.json" / "squat");

    auto config = app.put("/api/servers/g/config", json{{"name", "새 이름"}}.dump());
    ASSERT_TRUE(config);
    EXPECT_EQ(config->status, 500);
    EXPECT_TRUE(errorOf(config).starts_with("파일을 쓸 수 없습니다 (" + (data() / "manager.json").string()))
        << config->body;
    auto port = app.put("/api/servers/g/properties", json{{"values", {{"server-port", "25570"}}}}.dump());
    EXPECT_EQ(port->status, 500) << port->body;
    auto order = app.post("/api/servers/order", json{{"ids", {"g"}}}.dump());
    EXPECT_EQ(order->status, 500) << order->body;

    // server.properties that cannot be read is not replaced by a new one.
    fs::rename(data() / "servers" / "g" / "server.properties", dir / "kept.properties");
    fs::create_directories(data() / "servers" / "g" / "server.properties" / "squat");
    auto unreadable = app.put("/api/servers/g/properties", json{{"values", {{"motd", "x"}}}}.dump());
    EXPECT_EQ(unreadable->status, 500);
    EXPECT_TRUE(errorOf(unreadable).starts_with("파일을 읽을 수 없습니다")) << unreadable->body;
    EXPECT_TRUE(fs::is_directory(data() / "servers" / "g" / "server.properties" / "squat"));

    auto removed = app.del("/api/servers/g?files=1");
    EXPECT_EQ(removed->status, 500) << removed->body;
    EXPECT_TRUE(fs::exists(data() / "servers" / "g"));
}

// A manager.json that is there but cannot be read (here a folder) is kept:
// the program starts with the warning and refuses every save until the file
// reads again, then takes in its servers.
TEST_F(SafeFiles, AnUnreadableRegistryIsKeptUntilItReadsAgain) {
    fs::create_directories(data() / "manager.json" / "inside");
    test::AppProcess app(data());
    const json state = json::parse(app.get("/api/state")->body);
    EXPECT_TRUE(state["app"]["warning"].get<std::string>().starts_with("설정 파일을 읽지 못했습니다: 파일을 읽을 수 없습니다"))
        << state["app"]["warning"];
    auto refused = app.post("/api/servers/order", json{{"ids", json::array()}}.dump());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    EXPECT_TRUE(errorOf(refused).starts_with("manager.json 파일을 읽을 수 없어 설정을 저장하지 않았습니다")) << refused->body;
    EXPECT_TRUE(fs::is_directory(data() / "manager.json" / "inside"));
    EXPECT_FALSE(fs::exists(data() / "manager.json.broken"));

    fs::remove_all(data() / "manager.json");
    writeOneServer();
    auto accepted = app.post("/api/servers/order", json{{"ids", json::array()}}.dump());
    EXPECT_EQ(accepted->status, 200) << accepted->body;
    const json after = json::parse(app.get("/api/state")->body);
    ASSERT_EQ(after["servers"].size(), 1u);
    EXPECT_EQ(after["servers"][0]["id"], "g");
    EXPECT_EQ(json::parse(test::readFile(data() / "manager.json"))["servers"][0]["id"], "g");
}

// The folder written with a trailing slash or reached through a link is the
// same folder: the second launch hands over and leaves everything alone.
TEST_F(SafeFiles, ASecondInstanceOnAnotherSpellingOfTheFolderHandsOver) {
    fs::create_directories(data());
    fs::create_directory_symlink(data(), dir / "link");
    test::AppProcess first(data());
    const std::string address = test::readFile(data() / ".rovo-url");
    // The page's address the second launch hands over: the first instance's
    // port with a one-time code, never the token.
    const std::string handedOver = address.substr(0, address.find('?')) + "?c=";
    for (const std::string& spelling : {data().string() + "/", (dir / "link").string(), (dir / "link").string() + "/"}) {
        test::AppProcess second(spelling, {}, false);
        ASSERT_EQ(second.waitExit(10s), 0) << spelling;
        EXPECT_TRUE(second.waitOutput(handedOver, 5s)) << spelling << ": " << second.output();
        EXPECT_EQ(test::readFile(data() / ".rovo-url"), address);
    }
    EXPECT_EQ(first.get("/api/state")->status, 200);
}

// A termination request ends the program the way quitting does: the game
// server is told to stop (it ignores the end of its input, so only "stop"
// ends it this fast), the registry is saved, the exit line logged and the
// address file removed.
TEST_F(SafeFiles, TerminationSignalsEndTheProgramLikeQuitting) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        fs::remove_all(data());
        const int port = test::unusedPort();
        writeOneServer({{"launch", {"-jar", BV_FAKE_GAME_SERVER_JAR, "--stay-after-eof"}},
                        {"javaPath", "java"},
                        {"javaMajor", 17},
                        {"port", port},
                        {"minRam", 64},
                        {"maxRam", 512}});
        test::AppProcess app(data());
        ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
        ASSERT_TRUE(app.waitStatus("g", "running"));
        const int64_t gamePid = std::stoll(test::readFile(data() / "servers" / "g" / ".rovo.pid"));
        // Compact again, so an indented file afterwards can only be the save on the way out.
        test::writeFile(data() / "manager.json", json::parse(test::readFile(data() / "manager.json")).dump());

        ASSERT_EQ(::kill(static_cast<pid_t>(app.pid()), sig), 0);
        ASSERT_EQ(app.waitExit(30s), 0);
        EXPECT_FALSE(platform::processAlive(gamePid));
        EXPECT_FALSE(fs::exists(data() / "servers" / "g" / ".rovo.pid"));
        EXPECT_FALSE(fs::exists(data() / ".rovo-url"));
        const std::string log = test::readFile(data() / "manager.log");
        EXPECT_TRUE(log.ends_with(" exit\n")) << log;
        const std::string registry = test::readFile(data() / "manager.json");
        EXPECT_TRUE(registry.starts_with("{\n  \"servers\": [")) << registry;
        EXPECT_EQ(json::parse(registry)["servers"][0]["port"], port);
    }
}

}  // namespace
}  // namespace bv
