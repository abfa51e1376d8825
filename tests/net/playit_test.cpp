// The playit.gg agent through the real program: a fake release service
// serves a fake agent of ours (a shell script that prints a claim link and
// runs until it is killed) together with the release record's SHA-256.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/agent_output.h"
#include "net/tunnels.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_playit.h"
#include "tests/fakes/fake_playit.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace std::chrono_literals;

using test::fakePlayitAgent;
using test::sha256Hex;
// The claim link the fake agent prints; the tests look for it in log lines and in events.
constexpr const char* kClaim = test::kPlayitClaim;

// On a failed request this records a test failure and returns a null json, so callers fail on
// their own checks instead of parsing nothing.
json tunnel(const test::AppProcess& app) {
    auto r = app.get("/api/tunnel");
    EXPECT_TRUE(r && r->status == 200);
    return r ? json::parse(r->body) : json();
}

// The tunnel status once `ready` holds for it (the last one seen otherwise).
json waitTunnel(const test::AppProcess& app, const std::function<bool(const json&)>& ready,
                std::chrono::milliseconds timeout = 20s) {
    json t;
    // Polls every 50ms until the deadline and returns the last status seen, so a timeout still
    // shows in the caller's assertion message.
    for (auto end = std::chrono::steady_clock::now() + timeout; std::chrono::steady_clock::now() < end;) {
        t = tunnel(app);
        if (ready(t)) return t;
        std::this_thread::sleep_for(50ms);
    }
    return t;
}

// Each playitLog entry must be a string; get<std::string> throws otherwise.
bool logHas(const json& t, const std::string& needle) {
    for (const auto& line : t["playitLog"])
        if (line.get<std::string>().find(needle) != std::string::npos) return true;
    return false;
}

// Some process runs the agent file (the shell that reads the script names it).
bool agentProcessRuns(const fs::path& agent) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        std::string cmdline = test::readFile(entry.path() / "cmdline");
        std::replace(cmdline.begin(), cmdline.end(), '\0', ' ');
        if (cmdline.find(agent.string()) != std::string::npos) return true;
    }
    return false;
}

// An ASSERT here returns only from this helper, not from the calling test.
void expectOk(const httplib::Result& r) {
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body), json({{"ok", true}}));
}

TEST(PlayitAgent, DownloadsVerifiedRunsWithItsOutputStopsAndUpdates) {
    test::TempDir dir;
    test::FakePlayitRelease release;
    release.serve(fakePlayitAgent("0.15.0"), 20ms);
    test::AppProcess app(dir / "data", {}, true, release.env());
    test::EventStreamReader events(app.port(), "/api/events?t=" + app.token());
    // Subscribed before anything happens, so no state can pass unseen.
    ASSERT_TRUE(events.waitFor("retry: 2000", 5s));
    const fs::path agent = dir / "data" / "tools" / "playit";

    // Before any start nothing is installed, so playit is the empty string.
    json first = tunnel(app);
    EXPECT_EQ(first["playit"], "");
    EXPECT_EQ(first["os"], "linux");
    EXPECT_EQ(json::parse(app.get("/api/state")->body)["tunnel"]["playit"], "");

    expectOk(app.post("/api/tunnel/playit/start"));
    // The first non-empty state must be downloading.
    EXPECT_EQ(waitTunnel(app, [](const json& t) { return t["playit"] != ""; }, 5s)["playit"], "downloading");
    // Waits for both running and the claim line in the log, since the log can lag behind the
    // state.
    json running = waitTunnel(app, [](const json& t) { return t["playit"] == "running" && logHas(t, kClaim); });
    ASSERT_EQ(running["playit"], "running") << running.dump();
    EXPECT_EQ(running["playitErr"], "");
    // The log keeps the agent's four lines in order, with the claim link last.
    EXPECT_EQ(running["playitLog"], json({"playit agent 0.15.0", "starting", "connecting",
                                          std::string("Visit link to setup here (") + kClaim + ")"}));
    EXPECT_TRUE(events.waitFor("\"playit\":\"downloading\"", 5s));
    EXPECT_TRUE(events.waitFor(kClaim, 5s)) << "the output reaches the page as a tunnel event";
    // The downloaded agent is made executable as 0755; masking with perms::all leaves set-uid and
    // sticky bits out of the comparison.
    EXPECT_EQ(fs::status(agent).permissions() & fs::perms::all, fs::perms(0755));
    EXPECT_EQ(json::parse(app.get("/api/state")->body)["tunnel"]["playit"], "running");

    // A second start while one runs changes nothing.
    expectOk(app.post("/api/tunnel/playit/start"));
    // Gives a second start time to show any effect before the state is checked.
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(tunnel(app)["playit"], "running");

    expectOk(app.post("/api/tunnel/playit/stop"));
    // Stopping keeps the file, so the state goes back to installed, not the empty string.
    EXPECT_EQ(waitTunnel(app, [](const json& t) { return t["playit"] == "installed"; })["playit"], "installed");

    // The update fetches the newest release and runs it.
    release.serve(fakePlayitAgent("0.16.0"));
    expectOk(app.post("/api/tunnel/playit/start"));
    ASSERT_EQ(waitTunnel(app, [](const json& t) { return t["playit"] == "running"; })["playit"], "running");
    // An update while the agent runs must fetch the new release and come back up running it.
    expectOk(app.post("/api/tunnel/playit/update"));
    json updated = waitTunnel(app, [](const json& t) { return logHas(t, "playit agent 0.16.0"); });
    EXPECT_EQ(updated["playit"], "running") << updated.dump();
    // The start just above reused the installed 0.15.0 file; only the update downloaded again,
    // making two in all.
    EXPECT_EQ(release.downloads(), 2);
    EXPECT_EQ(test::readFile(agent), fakePlayitAgent("0.16.0"));

    // Quitting stops the agent.
    ASSERT_TRUE(agentProcessRuns(agent));
    ASSERT_EQ(app.post("/api/quit")->status, 200);
    ASSERT_TRUE(app.waitExit(30s).has_value());
    EXPECT_FALSE(agentProcessRuns(agent)) << "the agent outlived the program";
}

TEST(PlayitAgent, RefusesADownloadThatDoesNotMatchOrCannotBeChecked) {
    struct Case {
        const char* what;
        json digest;
        const char* message;
    };
    // The first case publishes the digest of other bytes, and the second publishes none (a JSON
    // null).
    const Case cases[] = {
        {"changed on the way", "sha256:" + sha256Hex("the real agent"), "playit 다운로드 실패: "},
        {"no digest published", nullptr, "playit 다운로드 실패: 배포처가 playit-linux-amd64의 확인값(SHA-256)을 알려 주지 않아"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempDir dir;
        test::FakePlayitRelease release;
        release.serve(fakePlayitAgent("evil"), c.digest);
        test::AppProcess app(dir / "data", {}, true, release.env());
        expectOk(app.post("/api/tunnel/playit/start"));
        json t = waitTunnel(app, [](const json& s) { return s["playit"] == "error"; });
        ASSERT_EQ(t["playit"], "error") << t.dump();
        // Only the message prefix is compared; the text after it may vary.
        EXPECT_TRUE(t["playitErr"].get<std::string>().starts_with(c.message)) << t["playitErr"];
        // Neither the final file nor the partial .part file remains after a refused download.
        EXPECT_FALSE(fs::exists(dir / "data" / "tools" / "playit"));
        EXPECT_FALSE(fs::exists(dir / "data" / "tools" / "playit.part"));
    }
}

TEST(PlayitAgent, AServerWithATunnelAddressBringsTheAgentOnlyOnce) {
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    test::TempDir dir;
    test::FakePlayitRelease release;
    release.serve(fakePlayitAgent("0.15.0"), 40ms);
    json settings = test::fakeGameServerSettings(test::unusedPort());
    // A playit host in mixed case with a trailing dot and a port; starting a server with it should
    // also start the agent.
    settings["tunnelAddress"] = "Sunny-Lake.gl.JOINMC.link.:40123";
    test::writeFile(dir / "data" / "manager.json", test::registryFile({test::serverRecord("g", "paper", settings)}).dump());
    test::writeFile(dir / "data" / "servers" / "g" / "server.properties", "motd=tunnel\n");
    test::AppProcess app(dir / "data", {}, true, release.env());
    test::EventStreamReader console(app.port(), "/api/servers/g/console?t=" + app.token());

    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    // The console announces that the agent is started alongside the server.
    ASSERT_TRUE(console.waitFor("playit.gg도 함께 켭니다.", 20s)) << console.text() << app.get("/api/servers/g")->body;
    EXPECT_EQ(waitTunnel(app, [](const json& t) { return t["playit"] != ""; }, 10s)["playit"], "downloading");
    // A press of the start button while the agent is still arriving.
    expectOk(app.post("/api/tunnel/playit/start"));
    ASSERT_EQ(waitTunnel(app, [](const json& t) { return t["playit"] == "running"; })["playit"], "running");
    EXPECT_EQ(release.downloads(), 1);
    // No failure message about the agent reached the console.
    EXPECT_EQ(console.text().find("playit.gg를 켜지 못했습니다"), std::string::npos) << console.text();

    // The server's restart finds the agent running and leaves it be.
    ASSERT_TRUE(app.waitStatus("g", "running"));
    ASSERT_EQ(app.post("/api/servers/g/action/stop", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "stopped", 30s));
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));
    // The server's stop and start leave the running agent alone, with no new download.
    EXPECT_EQ(tunnel(app)["playit"], "running");
    EXPECT_EQ(release.downloads(), 1);
}

// ------------------------------------------------------------ units

TEST(TunnelAddresses, TheServicesHostsAndWhatWantsTheAgent) {
    test::TempDir dir;
    Hub hub;
    Tunnels tunnels(hub, dir.path());
    struct Case {
        const char* address;
        bool host;
        bool wantsWithoutAgent;
        bool wantsWithAgent;
    };
    // host means the address is on a playit domain (spaces, case, trailing dot and port ignored;
    // lookalikes rejected). Other host names want the agent only once its file exists, while IP
    // literals and blanks never do.
    const Case cases[] = {
        {"abc-def.gl.joinmc.link:24567", true, true, true},
        {" Name.Ply.GG ", true, true, true},
        {"playit.gg.", true, true, true},
        {"tunnel.playit.gg.:443", true, true, true},
        {"notplayit.gg", false, false, true},
        {"joinmc.link.example.com", false, false, true},
        {"mc.example.com:25565", false, false, true},
        {"203.0.113.9:25565", false, false, false},
        {"[2001:db8::1]:25565", false, false, false},
        {"2001:db8::1", false, false, false},
        {"   ", false, false, false},
    };
    // The first pass runs without an agent file, the second after writing one.
    for (const bool agent : {false, true}) {
        if (agent) test::writeFile(tunnels.playitPath(), "agent");
        for (const auto& c : cases) {
            EXPECT_EQ(isPlayitHost(c.address), c.host) << c.address;
            EXPECT_EQ(tunnels.wantsPlayit(c.address), agent ? c.wantsWithAgent : c.wantsWithoutAgent)
                << c.address << " agent file: " << agent;
        }
    }
    // With the file present and nothing running, the state is installed.
    EXPECT_EQ(tunnels.status()["playit"], "installed");
}

TEST(AgentOutput, TerminalCodesGoTheClaimLinkStays) {
    struct Case {
        std::string raw;
        std::vector<std::string> lines;
    };
    // Colours are dropped. A lone \r splits a line, \r\n ends one and blank lines vanish. A
    // hyperlink whose text differs from its URL becomes "text (url)", or just the URL when they
    // match. Charset switches and BEL go, tabs become spaces, and the bad bytes become one U+FFFD.
    const Case cases[] = {
        {"\x1b[1;32mready\x1b[0m\n", {"ready"}},
        {"a\r\x1b[2K\x1b[1Gb\r\n\n", {"a", "b"}},
        {std::string("\x1b]8;;") + kClaim + "\x07" + "open\x1b]8;;\x07\n", {std::string("open (") + kClaim + ")"}},
        {std::string("link \x1b]8;id=1;") + kClaim + "\x1b\\" + kClaim + "\x1b]8;;\x1b\\\n", {std::string("link ") + kClaim}},
        {"\x1b(Bplain\ttext\x07\n", {"plain text"}},
        {"\xff\xfe" "bad\n", {"\xEF\xBF\xBD" "bad"}},
    };
    for (const auto& c : cases) {
        AgentOutput out;
        // Splitting after three bytes cuts escape sequences mid-way, so the decoder must carry
        // partial input across feed calls.
        auto lines = out.feed(c.raw.substr(0, 3));
        auto rest = out.feed(c.raw.substr(3));
        lines.insert(lines.end(), rest.begin(), rest.end());
        EXPECT_EQ(lines, c.lines) << c.raw;
    }
    AgentOutput unfinished;
    // Text without a line end is held until finish.
    EXPECT_TRUE(unfinished.feed("no line end").empty());
    EXPECT_EQ(unfinished.finish(), std::vector<std::string>{"no line end"});
    // An overlong line is cut to kMaxLine.
    EXPECT_EQ(unfinished.feed(std::string(10000, 'x') + "\n")[0].size(), AgentOutput::kMaxLine);
}

}  // namespace
}  // namespace bv
