// The reachability check through the real program: the outside services are
// the loopback fakes, the game port is answered by a Java server written by
// others, and the firewall tools are fake scripts. The program runs in a
// network namespace of its own holding only loopback, so that the "first
// local address" every probe aims at is 127.0.0.1 and nothing else is reached.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_status.h"
#include "tests/fakes/net_namespace.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"
#include "tests/net/peers.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using test::StatusAnswer;

// Fixture that builds a data folder holding two server records, writes fake firewall tool scripts
// and starts the program against the fake status services. Each test gets a fresh program in a
// fresh directory. Only server "g" uses `port`; "off" gets another unused port and no test here
// starts it.
class ReachApp : public ::testing::Test {
protected:
    void SetUp() override {
        // Each of these checks returns a reason when something is missing, and any non-empty
        // reason skips the test instead of failing it.
        if (auto why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = test::peersMissing(); !why.empty()) GTEST_SKIP() << why;
        if (auto why = test::isolateNetwork(); !why.empty()) GTEST_SKIP() << why;
        fake.emplace();
        port = test::unusedPort();
        // The fake ufw reports an active firewall whose only rule allows 22/tcp, so the game port
        // has no allow rule; the reach check turns this into firewall "missing".
        tool("ufw", "printf 'Status: active\\n\\nTo Action From\\n-- ------ ----\\n22/tcp ALLOW IN Anywhere\\n'");
        // Exit status 126 from the fake pkexec is what the allow route reports as a cancelled
        // prompt, until FirewallAllowReportsADismissedPrompt rewrites the script.
        tool("pkexec", "exit 126");
        json servers = {test::serverRecord("g", "paper", test::fakeGameServerSettings(port)),
                        test::serverRecord("off", "paper", test::fakeGameServerSettings(test::unusedPort()))};
        test::writeFile(dir / "data" / "manager.json", test::registryFile(servers).dump());
        std::filesystem::create_directories(dir / "data" / "servers" / "g");
        // The fake services' environment is extended with the tool paths, which point at scripts
        // in dir; tool() can rewrite those scripts later and the running program picks up the new
        // ones.
        auto env = fake->env();
        env["BV_UFW_PROGRAM"] = (dir / "ufw").string();
        // Points at a file that is never written, so ufw is the only firewall tool present.
        env["BV_FIREWALL_CMD_PROGRAM"] = (dir / "no-firewall-cmd").string();
        env["BV_PKEXEC_PROGRAM"] = (dir / "pkexec").string();
        app.emplace(dir / "data", std::vector<std::string>{}, true, env);
    }
    void tool(const std::string& name, const std::string& body) {
        test::writeFile(dir / name, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(dir / name, std::filesystem::perms::owner_all);
    }
    // A failed request gives status 0 and a null body. Parsing with exceptions off turns a body
    // that is not JSON into a discarded value instead of throwing.
    std::pair<int, json> check(const std::string& id, const std::string& body) {
        auto res = app->post("/api/servers/" + id + "/reach-check", body);
        if (!res) return {0, json()};
        return {res->status, json::parse(res->body, nullptr, false)};
    }
    // Starting only brings the status to running; it does not make the game port answer, which the
    // tests arrange themselves with a peer.
    void startServer() {
        ASSERT_EQ(app->post("/api/servers/g/action/start", "")->status, 200);
        ASSERT_TRUE(app->waitStatus("g", "running"));
    }

    test::TempDir dir;
    std::optional<test::FakeStatus> fake;
    std::optional<test::AppProcess> app;
    int port = 0;
};

TEST_F(ReachApp, AddressesAndPublicIp) {
    auto res = app->get("/api/servers/g/address");
    ASSERT_EQ(res->status, 200);
    const json a = json::parse(res->body);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(a, (json{{"publicIP", "127.0.0.1"}, {"lanIPs", json::array()}, {"port", port}, {"tunnel", ""},
                       {"share", address}, {"shareLan", ""}, {"shareKind", "public"}, {"edition", "java"},
                       {"direct", false}, {"bedrockPort", 0}, {"tunnelBedrock", ""}}));
    res = app->get("/api/tunnel/public-ip");
    ASSERT_EQ(res->status, 200);
    EXPECT_EQ(json::parse(res->body), (json{{"ip", "127.0.0.1"}}));
    EXPECT_EQ(fake->ipHits(), 1);  // kept for the second ask
}

// The fake services' answers persist between checks, so each block relies on the settings left by
// the one before it.
TEST_F(ReachApp, CheckRunsEveryProbeAndExplainsWhatIsWrong) {
    // Refusals first: a stopped server, a tunnel check without a tunnel.
    auto [status, body] = check("off", R"({"kind":"public"})");
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body["error"], "서버가 켜져 있어야 확인할 수 있습니다. 서버를 시작한 뒤 다시 눌러 주세요");
    startServer();
    std::tie(status, body) = check("g", R"({"kind":"tunnel"})");
    EXPECT_EQ(status, 400);
    EXPECT_EQ(body["error"], "저장된 playit.gg 주소가 없습니다");

    const std::string forward = "공유기 관리 페이지에서 포트포워딩을 추가하세요: 외부 포트 " + std::to_string(port) +
                                " → 내부 IP 이 컴퓨터의 IP, 내부 포트 " + std::to_string(port) + ", TCP.";
    const std::string missing = "방화벽에 서버 포트 허용 규칙이 없습니다. 아래 '방화벽 허용 추가'를 눌러 주세요.";
    // Nothing answers the game port yet.
    fake->setPrimary(StatusAnswer::offline);
    std::tie(status, body) = check("g", R"({"kind":"public"})");
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body["address"], "127.0.0.1:" + std::to_string(port));
    EXPECT_EQ(body["checked"], true);
    EXPECT_EQ(body["online"], false);
    EXPECT_EQ(body["localOK"], false);
    EXPECT_EQ(body["firewall"], "missing");
    EXPECT_EQ(body["via"], "mcstatus");
    EXPECT_EQ(body["hints"].size(), 3u);
    EXPECT_TRUE(body["hints"][0].get<std::string>().starts_with("이 컴퓨터 안에서도 서버 포트에 연결되지 않습니다."));
    EXPECT_EQ(body["hints"][1], forward);
    EXPECT_EQ(body["hints"][2], missing);

    // Another implementation of the game answers the port from now on.
    test::Peer peer = test::javaPeer(port);
    ASSERT_TRUE(peer.ready()) << peer.error();
    // A garbage primary answer sends the check to the fallback service, so via becomes mcsrvstat,
    // and the result is marked cached.
    fake->setPrimary(StatusAnswer::garbage);
    fake->setFallback(StatusAnswer::offline, 40);
    std::tie(status, body) = check("g", R"({"kind":"public"})");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(body["localOK"], true);
    EXPECT_EQ(body["via"], "mcsrvstat");
    EXPECT_EQ(body["cached"], true);
    // The wait named in the cache hint is cacheLeft plus two seconds, read back from the same
    // response.
    EXPECT_EQ(body["hints"], (json{forward, missing,
                                   "확인 결과는 잠시 저장됩니다. 방금 설정을 바꿨다면 " +
                                       std::to_string(body["cacheLeft"].get<int>() + 2) + "초 뒤에 다시 확인해 주세요."}));

    // Any other kind checks the same address without the firewall.
    fake->setPrimary(StatusAnswer::error);
    fake->setFallback(StatusAnswer::garbage);
    // A body that is not JSON is checked as the public kind. With both services failing, checked
    // is false, checkError carries the failure and the firewall is not looked at, so the general
    // firewall hint replaces the missing-rule one.
    std::tie(status, body) = check("g", "not json");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(body["kind"], "public");
    EXPECT_EQ(body["checked"], false);
    EXPECT_TRUE(body["checkError"].get<std::string>().starts_with("바깥에서 확인해 주는 서비스에 연결하지 못했습니다: "))
        << body["checkError"];
    EXPECT_EQ(body["firewall"], "");
    EXPECT_EQ(body["hints"].back(), "방화벽이나 백신 프로그램이 서버 포트를 막고 있지 않은지 확인하세요.");

    // Only the primary changes; an online answer brings player counts and version, and no hints
    // remain.
    fake->setPrimary(StatusAnswer::online);
    std::tie(status, body) = check("g", R"({"kind":"public"})");
    ASSERT_EQ(status, 200);
    EXPECT_EQ(body["online"], true);
    EXPECT_EQ(body["players"], 3);
    EXPECT_EQ(body["maxPlayers"], 20);
    EXPECT_EQ(body["version"], "Paper 1.21.4");
    EXPECT_EQ(body["hints"], json::array());
}

// A peer whose status reply is turned off still accepts the connection, and that alone counts as
// local reach.
TEST_F(ReachApp, AServerWithItsStatusTurnedOffStillAnswersLocally) {
    startServer();
    test::Peer quiet = test::javaPeer(port, 7, false);
    ASSERT_TRUE(quiet.ready()) << quiet.error();
    fake->setPrimary(StatusAnswer::offline);
    auto [status, body] = check("g", R"({"kind":"public"})");
    ASSERT_EQ(status, 200) << body.dump();
    EXPECT_EQ(body["localOK"], true);
    EXPECT_FALSE(body["hints"][0].get<std::string>().starts_with("이 컴퓨터 안에서도")) << body["hints"];
}

// The first call hits pkexec exit 126 and gets 400. Once pkexec succeeds and ufw reports inactive,
// the same route answers firewall ok.
TEST_F(ReachApp, FirewallAllowReportsADismissedPrompt) {
    auto res = app->post("/api/firewall/allow", "");
    ASSERT_EQ(res->status, 400);
    EXPECT_EQ(json::parse(res->body)["error"], "관리자 권한 요청을 취소했습니다");
    tool("pkexec", "exit 0");
    tool("ufw", "echo 'Status: inactive'");
    res = app->post("/api/firewall/allow", "");
    ASSERT_EQ(res->status, 200) << res->body;
    EXPECT_EQ(json::parse(res->body), (json{{"firewall", "ok"}}));
}

}  // namespace
}  // namespace bv
