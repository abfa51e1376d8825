// The page in a real browser: each scenario in tests/web/scenarios/ is a
// node script that drives Debian's Chromium through playwright-core against
// the real program, started here on a temporary data folder with the fake
// version services (Paper 1.21.4 and 1.21.3 whose jar is the fake game
// server) and the machine's JDK as its Java 21 runtime. The script gets the
// program's address, token and process id, a folder for screenshots and a
// free port for a game server, and passes by ending with exit code 0.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_geyser.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_igd.h"
#include "tests/fakes/fake_playit.h"
#include "tests/fakes/fake_modpack.h"
#include "tests/fakes/fake_modrinth.h"
#include "tests/fakes/fake_status.h"
#include "tests/fakes/net_namespace.h"
#include "tests/fakes/fake_version_services.h"
#include "tests/fakes/fake_webhook.h"
#include "tests/fakes/recording_opener.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/seed_runtime.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

struct Scenario {
    const char* name;
    bool slowInstall = false;  // the page must get to see the installation
    bool programEnds = false;  // the scenario quits the program through the page
    bool modrinth = false;     // the program searches and installs from the fake Modrinth
    bool modpack = false;      // the fake Modrinth offers a Fabric modpack whose files come over HTTPS
    bool bedrock = false;      // the fake links service offers Bedrock 1.21.50.07
    bool geyser = false;       // the fake GeyserMC download service offers Geyser and Floodgate
    bool reach = false;        // own network namespace, fake status services answering "offline", a fake ufw
    bool tunnel = false;       // a fake tunnel agent release and the HTTP side of a fake router
    bool shell = false;        // the fake maker's site offers 1.3.1; a recording opener opens things
    bool webhook = false;      // a fake chat webhook on loopback, which the program may use
};

void PrintTo(const Scenario& scenario, std::ostream* out) { *out << scenario.name; }

const Scenario kScenarios[] = {
    {.name = "token"},
    {.name = "create_run", .slowInstall = true},
    {.name = "reorder"},
    {.name = "delete_selected"},
    {.name = "reconnect"},
    {.name = "quit", .programEnds = true},
    {.name = "console_rate"},
    {.name = "create_import"},
    {.name = "page_rules"},
    {.name = "live_state"},
    {.name = "modal_focus"},
    {.name = "worlds"},
    {.name = "backups"},
    {.name = "automation"},
    {.name = "players"},
    {.name = "settings"},
    {.name = "props"},
    {.name = "addons", .modrinth = true},
    {.name = "java_dialog"},
    {.name = "packs", .modrinth = true},
    {.name = "modpack", .modpack = true},
    {.name = "bepacks", .bedrock = true},
    {.name = "bedrock_tabs", .bedrock = true},
    {.name = "crossplay", .geyser = true},
    {.name = "network_address", .reach = true},
    {.name = "network_tunnel", .tunnel = true},
    {.name = "open_helpers", .shell = true},
    {.name = "window_quit"},
    {.name = "notifications", .webhook = true},
};

// Each scenario limits itself to 120 s; this only catches a node that hangs.
constexpr auto kNodeLimit = 180s;

// Empty when node's packages, the browser and the fake game server are all
// there; else what is missing.
std::string missingTool() {
    if (!fs::exists(fs::path(BV_WEB_TESTS_DIR) / "node_modules" / "playwright-core" / "package.json"))
        return "tests/web/node_modules has no playwright-core";
    if (!fs::exists("/usr/bin/chromium")) return "/usr/bin/chromium is missing";
    return test::fakeGameServerMissing();
}

// Serves Paper 1.21.4, and the older 1.21.3 to reinstall at, with the fake
// game server as their jar; a slow download keeps the server installing for
// about two seconds.
void servePaper(test::FakeVersionServices& fake, bool slow) {
    const std::string jar = test::readFile(BV_FAKE_GAME_SERVER_JAR);
    fake.setGameVersions({{"1.21.4", "release", 21}, {"1.21.3", "release", 21}});
    fake.setPaperVersions({{"1.21", {"1.21.4", "1.21.3"}}});
    fake.setPaperBuilds("1.21.4", {{.id = 7, .channel = "STABLE", .body = jar}});
    fake.setPaperBuilds("1.21.3", {{.id = 5, .channel = "STABLE", .body = jar}});
    if (!slow) return;
    httplib::Client client("127.0.0.1", fake.http().port());
    auto builds = client.Get(test::FakeVersionServices::paperBuildsPath("1.21.4"));
    ASSERT_TRUE(builds && builds->status == 200);
    const std::string url = nlohmann::json::parse(builds->body)[0]["downloads"]["server:default"]["url"];
    test::FakeReply reply{.body = jar, .contentType = "application/java-archive"};
    reply.chunkSize = jar.size() / 6 + 1;
    reply.chunkDelay = 300ms;
    fake.http().reply(url.substr(fake.http().base().size()), reply);
}

// Plugins for the add-ons tab: one for this game version, one with a file
// only for an older game version, and one with an older and a newer release.
// A search answers two of them of a total of three, so that "더 보기" asks once.
void serveModrinth(test::FakeModrinth& fake) {
    fake.addProject("minimap", "Mini Map");
    fake.addVersion({.id = "minimap-1", .projectId = "minimap", .versionNumber = "1.0.0"});
    fake.addProject("oldie", "Old Plugin");
    fake.addVersion({.id = "oldie-1", .projectId = "oldie", .versionNumber = "0.9", .gameVersions = {"1.20.1"}});
    fake.addProject("updater", "Updater");
    fake.addVersion({.id = "updater-1", .projectId = "updater", .versionNumber = "1.0.0"});
    fake.addVersion({.id = "updater-2", .projectId = "updater", .versionNumber = "2.0.0"});
    const auto hit = [](const char* id, const char* title, int downloads) {
        return nlohmann::json{{"project_id", id}, {"slug", id}, {"title", title},
                              {"description", fmt::format("{} does what its name says.", title)},
                              {"icon_url", ""}, {"downloads", downloads}, {"author", "tester"},
                              {"display_categories", {"utility"}}, {"project_type", "plugin"}};
    };
    fake.setSearchHits({hit("minimap", "Mini Map", 123456), hit("oldie", "Old Plugin", 780)}, 3);
}

// The maker's site with a newer version, and an opener that only writes
// down what it is handed; the program's settings for both.
std::map<std::string, std::string> serveMakerSite(test::FakeHttpServer& site, const test::RecordingOpener& opener) {
    const std::string prefix = site.url("/site/");
    site.replyJSON("/version.json", nlohmann::json{{"version", "v1.3.1"},
                                                   {"page", prefix + "download/1.3.1"},
                                                   {"notes", "접속이 더 안정적입니다.\n월드 백업이 빨라졌습니다."}}
                                        .dump());
    return {{"BV_UPDATE_FILE_URL", site.url("/version.json")},
            {"BV_PRODUCT_PAGE_URL", prefix},
            {"BV_SITE_PREFIX", prefix},
            {"BV_OPENER", opener.program().string()}};
}

void printPerfLines(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);)
        if (line.starts_with("PERF")) std::cout << line << '\n';
}

class BrowserScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(BrowserScenario, PassesInChromium) {
    const Scenario& scenario = GetParam();
    const std::string missing = missingTool();
    ASSERT_TRUE(missing.empty()) << missing << ": run scripts/install-deps";
    // Before any fake starts: they and the program live in the namespace.
    if (scenario.reach)
        if (auto why = test::isolateNetwork(); !why.empty()) GTEST_SKIP() << why;

    test::FakeVersionServices fake;
    ASSERT_NO_FATAL_FAILURE(servePaper(fake, scenario.slowInstall));
    // Sets the program's Modrinth address while it lives, so before the program starts.
    std::optional<test::FakeModrinth> modrinth;
    if (scenario.modrinth) serveModrinth(modrinth.emplace());
    std::optional<test::FakeHttpsServer> cdn;
    if (scenario.modpack) test::serveSampleModpack(modrinth.emplace(), cdn.emplace(), fake);
    std::optional<test::FakeBedrockService> bedrock;
    if (scenario.bedrock) bedrock.emplace().publish("1.21.50.07");
    std::map<std::string, std::string> fakesEnv;
    if (cdn) fakesEnv.merge(cdn->env());
    if (bedrock) fakesEnv.merge(bedrock->env());
    std::optional<test::FakeGeyser> geyser;
    if (scenario.geyser) fakesEnv["BV_GEYSER_API_URL"] = geyser.emplace().base();
    std::optional<test::FakePlayitRelease> playit;
    std::optional<test::FakeIgd> router;
    if (scenario.tunnel) {
        playit.emplace().serve(test::fakePlayitAgent("0.15.0"), 30ms);
        fakesEnv.merge(playit->env());
        fakesEnv.merge(router.emplace().env());
    }
    std::optional<test::FakeHttpServer> site;
    std::optional<test::RecordingOpener> opener;
    if (scenario.shell) fakesEnv.merge(serveMakerSite(site.emplace(), opener.emplace()));
    test::TempDir dir;
    std::optional<test::FakeStatus> status;
    if (scenario.reach) {
        status.emplace().setPrimary(test::StatusAnswer::offline);
        fakesEnv.merge(status->env());
        // An active ufw whose rules open none of the server's ports.
        test::writeFile(dir / "ufw", "#!/bin/sh\nprintf 'Status: active\\n\\nTo Action From\\n-- ------ ----\\n22/tcp ALLOW IN Anywhere\\n'\n");
        fs::permissions(dir / "ufw", fs::perms::owner_all);
        fakesEnv["BV_UFW_PROGRAM"] = (dir / "ufw").string();
        fakesEnv["BV_FIREWALL_CMD_PROGRAM"] = (dir / "no-firewall-cmd").string();
        fakesEnv["BV_PKEXEC_PROGRAM"] = (dir / "no-pkexec").string();
    }
    std::optional<test::FakeWebhook> hook;
    if (scenario.webhook) {
        hook.emplace();
        fakesEnv["BV_WEBHOOK_ALLOW_LOOPBACK"] = "1";
    }
    test::seedRuntime(dir / "data", 21);
    const int gamePort = test::unusedPort();
    test::AppProcess app(dir / "data", {}, true, fakesEnv);

    const fs::path shots = fs::path(BV_WEB_SHOTS_DIR);
    fs::create_directories(shots);
    auto env = platform::currentEnvironment();
    const std::string origin = fmt::format("http://127.0.0.1:{}", app.port());
    platform::setVariable(env, "BV_TOKEN", app.token());
    platform::setVariable(env, "BV_ORIGIN", origin);
    platform::setVariable(env, "BV_PID", std::to_string(app.pid()));
    platform::setVariable(env, "BV_SHOTS", shots.string());
    platform::setVariable(env, "BV_GAME_PORT", std::to_string(gamePort));
    if (router) platform::setVariable(env, "BV_ROUTER_MAPPINGS", router->mappingsUrl());
    if (opener) platform::setVariable(env, "BV_OPENED", opener->program().string() + ".log");
    if (hook) platform::setVariable(env, "BV_WEBHOOK_URL", hook->url());

    const std::string script = fmt::format("scenarios/{}.mjs", scenario.name);
    const auto node = test::runProgram("node", {script}, BV_WEB_TESTS_DIR, env, kNodeLimit);
    printPerfLines(node.output);
    EXPECT_FALSE(node.timedOut) << "node " << script << " was killed after " << kNodeLimit.count() << " s";
    ASSERT_EQ(node.code, 0) << "node " << script << " printed:\n"
                            << node.output << "\n--- brightvane printed:\n"
                            << app.output();
    if (hook) {
        // The page's test message reached the webhook.
        const auto contents = hook->contents();
        ASSERT_FALSE(contents.empty());
        EXPECT_NE(contents.back().find("시험"), std::string::npos) << contents.back();
    }
    if (scenario.programEnds) {
        const auto code = app.waitExit(15s);
        ASSERT_TRUE(code) << "brightvane still runs after the page quit it";
        EXPECT_EQ(*code, 0) << app.output();
    }
}

INSTANTIATE_TEST_SUITE_P(Scenarios, BrowserScenario, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace bv
