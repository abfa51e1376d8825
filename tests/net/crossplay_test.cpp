// Crossplay: telling a tunnel token and snippets apart, reading Geyser's
// network values, and through the real program against a fake of GeyserMC's
// download service: turning Geyser and Floodgate on and off and editing
// Geyser's configuration with its backup.
#include "net/crossplay.h"

#include <gtest/gtest.h>
#include <yaml-cpp/yaml.h>

#include <algorithm>
#include <thread>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_geyser.h"
#include "tests/fakes/recording_opener.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

std::string realConfig(const std::string& name) {
    return test::readFile(fs::path(BV_TESTS_SOURCE_DIR) / "data" / "geyser" / name);
}

// The cases fix the rule: surrounding white space, newlines and one matching pair of quotes come
// off, and what is left must be one word of at least 16 characters. A space, a colon, a URL, an
// inner newline or a stray quote inside it means no token.
TEST(BareToken, OnlyALongSingleWordIsAToken) {
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"  'abcdefghijklmnop'\n", "abcdefghijklmnop"},
        {"\"abcdefghijklmnop\"", "abcdefghijklmnop"},
        {"abcdefghijklmno", std::nullopt},  // 15 characters
        {"abcdefgh ijklmnop", std::nullopt},
        {"abcdefghijklmnop:", std::nullopt},
        {"https://abcdefghijklmnop", std::nullopt},
        {"abcdefgh\nijklmnop", std::nullopt},
        {"abc'defghijklmnop", std::nullopt},
    };
    // The input text is streamed with a failure so the report names the case that broke.
    for (const auto& [text, token] : cases) EXPECT_EQ(bareToken(text), token) << text;
}

TEST(SnippetTargets, TopLevelKeysDecideWhereASnippetGoes) {
    struct Case {
        std::string snippet;
        // An empty list means the snippet must be refused, with the message in `error`.
        std::vector<std::vector<std::string>> paths;  // empty: refused
        std::string error;
    };
    const std::string waterdog = "WaterdogPE용 설정입니다. playit.gg의 Configuration help에서 Geyser 탭을 고른 뒤 복사해 주세요";
    const std::string notGeyser = "Geyser 설정으로 보이지 않습니다. playit.gg의 터널 화면에서 Configuration help → Geyser 탭의 "
                                  "내용을 복사해 그대로 붙여 넣어 주세요";
    // The top-level keys pick the target. `bedrock` and `java` go to themselves, in the snippet's
    // order. A bare `token`/`endpoint` goes under bedrock.signaling.nxs, and `mode`/`nxs` go under
    // bedrock.signaling. `transport` takes `motd1` with it under bedrock. A `listener` or
    // `nethernet` key marks the WaterdogPE form. `motd1` alone, or `bedrock` as a scalar, is
    // refused as not Geyser.
    const Case cases[] = {
        {"bedrock:\n  port: 1\njava:\n  x: 1\nconfig-version: 5", {{"bedrock"}, {"java"}}, ""},
        {"advanced:\n  mtu: 1", {{"advanced"}}, ""},
        {"token: abc\nendpoint: https://e", {{"bedrock", "signaling", "nxs"}}, ""},
        {"mode: nxs\nnxs:\n  token: a", {{"bedrock", "signaling"}}, ""},
        {"transport: nethernet\nmotd1: x", {{"bedrock"}}, ""},
        {"listener:\n  host: 0.0.0.0\nbedrock:\n  port: 1", {}, waterdog},
        {"nethernet: true", {}, waterdog},
        {"motd1: x", {}, notGeyser},
        {"bedrock: 19132", {}, notGeyser},
    };
    for (const auto& c : cases) {
        auto nodes = parseYAMLSnippet(c.snippet);
        // Every snippet here must parse; the refusals under test come from geyserSnippetTargets,
        // not from the parser.
        ASSERT_TRUE(nodes) << c.snippet << ": " << nodes.error().message();
        auto targets = geyserSnippetTargets(*nodes);
        if (c.paths.empty()) {
            ASSERT_FALSE(targets) << c.snippet;
            EXPECT_EQ(targets.error().message(), c.error);
            continue;
        }
        ASSERT_TRUE(targets) << c.snippet << ": " << targets.error().message();
        std::vector<std::vector<std::string>> paths;
        // Only the paths are compared, in the order the targets come back.
        for (const auto& t : *targets) paths.push_back(t.path);
        EXPECT_EQ(paths, c.paths) << c.snippet;
    }
}

TEST(GeyserNet, ReadsPortsAndModesLikeGeyser) {
    // The first case shows a trailing comment dropped and quotes and case taken off the transport.
    // It also shows a WebRTC port equal to the main port reading as 0. A port out of range (70000)
    // or not a number falls back to 19132. A `port` outside `bedrock` is ignored.
    const std::pair<std::string, GeyserNet> cases[] = {
        {"bedrock:\n  port: 19133 # note\n  webrtc-port: 19133\n  transport: 'RakNet'\n", {19133, 0, "raknet", ""}},
        {"bedrock:\n  port: 70000\n  webrtc-port: 19140\n  signaling:\n    mode: NXS\n", {19132, 19140, "", "nxs"}},
        {"bedrock:\n  port: abc\n  webrtc-port: 0\n", {19132, 0, "", ""}},
        {"port: 1\n", {19132, 0, "", ""}},
    };
    for (const auto& [text, want] : cases) {
        // Each field is compared on its own so a failure says which one differs.
        const GeyserNet got = readGeyserNet(parseYAMLDoc(text));
        EXPECT_EQ(got.port, want.port) << text;
        EXPECT_EQ(got.webrtcPort, want.webrtcPort) << text;
        EXPECT_EQ(got.transport, want.transport) << text;
        EXPECT_EQ(got.signaling, want.signaling) << text;
    }
}

TEST(TokenNodes, QuoteTheTokenAndAskForTheTunnel) {
    // The apostrophe in the token checks that the merged text quotes it so YAML reads back the
    // same string. The merge also adds an https endpoint that was never passed in.
    const auto nodes = playitTokenNodes("it's-a-long-token");
    yamlDoc doc = parseYAMLDoc("bedrock:\n  port: 19132\n");
    doc.merge({"bedrock"}, nodes);
    const YAML::Node read = YAML::Load(doc.text());
    EXPECT_EQ(read["bedrock"]["transport"].as<std::string>(), "nethernet");
    EXPECT_EQ(read["bedrock"]["signaling"]["mode"].as<std::string>(), "nxs");
    // as<std::string> gives the scalar's text, so the written flag is compared as "false".
    EXPECT_EQ(read["bedrock"]["signaling"]["stun-discovery"].as<std::string>(), "false");
    EXPECT_EQ(read["bedrock"]["signaling"]["nxs"]["token"].as<std::string>(), "it's-a-long-token");
    EXPECT_TRUE(read["bedrock"]["signaling"]["nxs"]["endpoint"].as<std::string>().starts_with("https://"));
}

// The real program with three servers: "g" Paper 1.21.4 (runs the fake game
// server), "old" Paper 1.20.4 and "v" vanilla; Geyser's service is a fake.
class CrossplayApi : public ::testing::Test {
protected:
    CrossplayApi() {
        // The registry must exist before startApp, because the program reads it at start. "g" is
        // written first, which the saved-registry check relies on as index 0. Only g gets a server
        // folder.
        test::writeFile(data() / "manager.json",
                        test::registryFile({test::serverRecord("g", "paper", test::fakeGameServerSettings(test::unusedPort())),
                                            test::serverRecord("old", "paper", {{"mcVersion", "1.20.4"}}),
                                            test::serverRecord("v", "vanilla")})
                            .dump());
        fs::create_directories(data() / "servers" / "g");
    }
    // Files are "opened" by a script that writes down what it was given.
    void startApp() {
        // The process starts only when a test calls this, so a test can write Geyser's file or
        // change the fake first. BV_OPENER makes file opening go through the recording script,
        // whose calls the last test reads.
        app.emplace(data(), std::vector<std::string>{}, true,
                    std::map<std::string, std::string>{{"BV_GEYSER_API_URL", geyser.base()},
                                                       {"BV_OPENER", opener.program().string()},
                                                       {"VISUAL", ""},
                                                       {"EDITOR", ""}});
    }
    fs::path data() const { return dir / "data"; }
    fs::path plugins() const { return data() / "servers" / "g" / "plugins"; }
    fs::path config() const { return plugins() / "Geyser-Spigot" / "config.yml"; }
    // The copy of Geyser's file kept when the network settings are changed; the tests check both
    // its text and its absence.
    fs::path backup() const { return plugins() / "Geyser-Spigot" / "config.yml.before-playit"; }
    // `app` is dereferenced without a check: startApp must have run before any request.
    httplib::Result post(const std::string& path, const json& body) { return app->post(path, body.dump()); }
    std::string console(const std::string& needle) {
        // Each call opens a new event stream and waits up to 5 s for the needle. The text read so
        // far is returned even on a timeout, so callers check it with find.
        test::EventStreamReader stream(app->port(), "/api/servers/g/console?t=" + app->token());
        stream.waitFor(needle, 5s);
        return stream.text();
    }
    void enable() {
        auto r = post("/api/servers/g/crossplay", {{"enable", true}});
        // ASSERT inside a void helper returns only from the helper; the calling test goes on after
        // a failed enable.
        ASSERT_EQ(r->status, 200) << r->body;
    }

    test::TempDir dir;
    test::FakeGeyser geyser;
    test::RecordingOpener opener;
    // Members are destroyed in reverse order, so the program process ends before the fakes and the
    // temporary folder go away.
    std::optional<test::AppProcess> app;
};

TEST_F(CrossplayApi, EnablingInstallsBothPluginsAndReadsGeysersPort) {
    // The file is written before enabling, so the port 19140 and mode "hybrid" in the summary come
    // from the existing file. restartNeeded is false because "g" is not running.
    test::writeFile(config(), "bedrock:\n  port: 19140\n  webrtc-port: 19141\n  signaling:\n    mode: hybrid\n");
    startApp();
    auto r = post("/api/servers/g/crossplay", {{"enable", true}});
    ASSERT_EQ(r->status, 200) << r->body;
    const json body = json::parse(r->body);
    EXPECT_EQ(body["ok"], true);
    EXPECT_EQ(body["restartNeeded"], false);
    EXPECT_EQ(body["summary"]["crossplay"], true);
    EXPECT_EQ(body["summary"]["bedrockPort"], 19140);
    EXPECT_EQ(body["summary"]["signaling"], "hybrid");
    EXPECT_EQ(body["summary"]["busy"], "");
    EXPECT_EQ(test::readFile(plugins() / "Geyser-Spigot.jar"), test::FakeGeyser::defaultBody("geyser"));
    EXPECT_EQ(test::readFile(plugins() / "floodgate-spigot.jar"), test::FakeGeyser::defaultBody("floodgate"));
    // Waits for the Floodgate jar's name, then looks for both install lines in everything read so
    // far.
    const std::string lines = console("floodgate-spigot.jar");
    EXPECT_NE(lines.find("베드락 동시 접속: Geyser-Spigot.jar 2.6.1-SNAPSHOT (빌드 812) 설치"), std::string::npos) << lines;
    EXPECT_NE(lines.find("베드락 동시 접속: floodgate-spigot.jar 2.2.4-SNAPSHOT (빌드 117) 설치"), std::string::npos) << lines;
    // The registry keeps the flag for the next start of the program.
    const json saved = json::parse(test::readFile(data() / "manager.json"));
    EXPECT_EQ(saved["servers"][0]["crossplay"], true);
}

TEST_F(CrossplayApi, EnablingIsRefusedForOldVersionsOtherTypesAndBadDownloads) {
    // An empty file name for the Floodgate build is set before start, so every enable of "g" fails
    // at Floodgate. "old" is refused on its version (1.20.4 < 1.20.5) and "v" on its type.
    geyser.setBuild("floodgate", {.name = ""});
    startApp();
    struct Case {
        std::string id;
        std::string error;
    };
    const Case cases[] = {
        {"old", "베드락 동시 접속(Geyser)은 마인크래프트 1.20.5 이상 서버에서만 됩니다. 이 서버는 1.20.4입니다"},
        {"v", "이 서버 종류는 베드락 동시 접속을 지원하지 않습니다. Paper, Purpur, Spigot 서버에서 쓸 수 있습니다"},
        {"g", "Floodgate 설치 실패: floodgate spigot 파일을 찾을 수 없습니다"},
    };
    for (const auto& c : cases) {
        auto r = post("/api/servers/" + c.id + "/crossplay", {{"enable", true}});
        EXPECT_EQ(r->status, 400) << c.id;
        EXPECT_EQ(json::parse(r->body)["error"], c.error) << c.id;
    }
    // A download whose digest does not match never lands under its name.
    fs::remove(plugins() / "Geyser-Spigot.jar");
    geyser.setBuild("geyser", {.name = "Geyser-Spigot.jar", .body = "tampered", .wrongSha256 = true});
    auto r = post("/api/servers/g/crossplay", {{"enable", true}});
    EXPECT_EQ(r->status, 400);
    EXPECT_TRUE(json::parse(r->body)["error"].get<std::string>().starts_with("Geyser 설치 실패: ")) << r->body;
    EXPECT_FALSE(fs::exists(plugins() / "Geyser-Spigot.jar"));
    const json detail = json::parse(app->get("/api/servers/g")->body);
    // A failed enable leaves the server's crossplay flag off.
    EXPECT_EQ(detail["summary"]["crossplay"], false) << detail;
}

TEST_F(CrossplayApi, DisablingWaitsForAStoppedServerAndCleansTheIndex) {
    // This test needs the fake game server really running, so it is skipped when that program is
    // missing.
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    // The add-on index holds Geyser's jar and one other entry; turning crossplay off must remove
    // only Geyser's.
    test::writeFile(data() / "servers" / "g" / ".rovo-addons.json",
                    R"({"Geyser-Spigot.jar":{"projectId":"wKkoqHrH","versionId":"a","title":"Geyser"},)"
                    R"("other.jar":{"projectId":"p","versionId":"b","title":"Other"}})");
    startApp();
    enable();
    ASSERT_EQ(app->post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app->waitStatus("g", "running"));

    // Updating while it runs works, and says a restart is needed.
    auto update = post("/api/servers/g/crossplay", {{"enable", true}});
    ASSERT_EQ(update->status, 200) << update->body;
    EXPECT_EQ(json::parse(update->body)["restartNeeded"], true);
    auto refused = post("/api/servers/g/crossplay", {{"enable", false}});
    EXPECT_EQ(refused->status, 400);
    EXPECT_EQ(json::parse(refused->body), json::parse(R"({"error":"서버를 끈 뒤에 끌 수 있습니다","serverRunning":true})"));
    EXPECT_TRUE(fs::exists(plugins() / "Geyser-Spigot.jar"));

    ASSERT_EQ(app->post("/api/servers/g/action/stop", "")->status, 200);
    ASSERT_TRUE(app->waitStatus("g", "stopped"));
    // Once the server is stopped, disabling deletes both jars.
    auto r = post("/api/servers/g/crossplay", {{"enable", false}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["summary"]["crossplay"], false);
    EXPECT_FALSE(fs::exists(plugins() / "Geyser-Spigot.jar"));
    EXPECT_FALSE(fs::exists(plugins() / "floodgate-spigot.jar"));
    const json index = json::parse(test::readFile(data() / "servers" / "g" / ".rovo-addons.json"));
    EXPECT_FALSE(index.contains("Geyser-Spigot.jar")) << index;
    EXPECT_TRUE(index.contains("other.jar")) << index;
    // The console call waits on a part of the line; the full message is then looked for in the
    // returned text.
    EXPECT_NE(console("동시 접속을 껐습니다").find("베드락 동시 접속을 껐습니다 (Geyser, Floodgate 삭제)"), std::string::npos);
}

// A whole-server restore brings back the plug-ins of the backup, and with
// them the crossplay state.
TEST_F(CrossplayApi, ARestoredServerTakesItsCrossplayStateFromItsPlugins) {
    startApp();
    enable();
    // The port is written after enabling and before the backup, so 19177 after the restore can
    // only come from the restored file.
    test::writeFile(config(), "bedrock:\n  port: 19177\n");
    ASSERT_EQ(post("/api/servers/g/backups/create", {{"full", true}})->status, 200);
    std::string file;
    // Polls up to 200 times at 50 ms (about 10 s) until a backup is listed and the server is no
    // longer busy, so the disable below runs after the backup is done.
    for (int i = 0; i < 200 && file.empty(); ++i) {
        const json list = json::parse(app->get("/api/servers/g/backups")->body);
        const bool idle = json::parse(app->get("/api/servers/g")->body)["summary"]["busy"] == "";
        if (idle && !list["backups"].empty()) file = list["backups"][0]["file"];
        std::this_thread::sleep_for(50ms);
    }
    ASSERT_FALSE(file.empty()) << "no backup appeared";
    ASSERT_EQ(post("/api/servers/g/crossplay", {{"enable", false}})->status, 200);
    // The jars are gone here, so the restore must bring both the plug-ins and the crossplay state
    // back.
    ASSERT_FALSE(fs::exists(plugins() / "Geyser-Spigot.jar"));

    auto r = post("/api/servers/g/backups/restore", {{"file", file}});
    ASSERT_EQ(r->status, 200) << r->body;
    const json summary = json::parse(app->get("/api/servers/g")->body)["summary"];
    EXPECT_EQ(summary["crossplay"], true) << summary;
    EXPECT_EQ(summary["bedrockPort"], 19177) << summary;
}

TEST_F(CrossplayApi, TokenAndSnippetEditGeysersFileAndKeepTheOldOne) {
    startApp();
    enable();
    const std::string original = realConfig("geyser-spigot-config.yml");
    test::writeFile(config(), original);

    // A token with leading spaces, quotes and a CRLF ending is still taken as a bare token. The
    // first edit keeps the untouched file as the backup.
    auto r = post("/api/servers/g/crossplay/net", {{"config", "  \"tunnel-token-0123456789\"\r\n"}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["summary"]["signaling"], "nxs");
    EXPECT_EQ(test::readFile(backup()), original);
    // The token is a secret: neither file is readable by others.
    for (const fs::path& file : {config(), backup()})
        EXPECT_EQ(fs::status(file).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << file;
    const std::string afterToken = test::readFile(config());
    YAML::Node read = YAML::Load(afterToken);
    EXPECT_EQ(read["bedrock"]["signaling"]["nxs"]["token"].as<std::string>(), "tunnel-token-0123456789");
    EXPECT_EQ(read["bedrock"]["transport"].as<std::string>(), "nethernet");
    EXPECT_EQ(read["remote"]["auth-type"].as<std::string>(), "online");
    // Only lines were added: the original with them taken out again is what it was.
    std::string without = afterToken;
    for (const char* added : {"  transport: nethernet\n", "  signaling:\n", "    mode: nxs\n", "    stun-discovery: false\n",
                              "    nxs:\n", "      token: 'tunnel-token-0123456789'\n"})
        without.erase(without.find(added), std::string(added).size());
    // The endpoint's value is not fixed by this test, so its whole line is erased by position,
    // from its start through its newline.
    without.erase(without.find("      endpoint: "), without.find('\n', without.find("      endpoint: ")) + 1 -
                                                       without.find("      endpoint: "));
    // Equality with the original shows the edit only added lines, keeping every existing one,
    // remote.auth-type included.
    EXPECT_EQ(without, original);
    EXPECT_NE(console("before-playit").find("베드락 접속 설정(Geyser)을 playit.gg용으로 바꿨습니다. 원래 설정은 "
                                            "config.yml.before-playit 파일로 보관했습니다."),
              std::string::npos);

    // A token and endpoint pasted alone go under nxs; the backup is now the previous file.
    r = post("/api/servers/g/crossplay/net", {{"config", "token: 'second-token'\nendpoint: https://other.example\n"}});
    ASSERT_EQ(r->status, 200) << r->body;
    // The second edit replaces the backup with the file as it was just before, not the first
    // original.
    EXPECT_EQ(test::readFile(backup()), afterToken);
    read = YAML::Load(test::readFile(config()));
    EXPECT_EQ(read["bedrock"]["signaling"]["nxs"]["token"].as<std::string>(), "second-token");
    EXPECT_EQ(read["bedrock"]["signaling"]["nxs"]["endpoint"].as<std::string>(), "https://other.example");

    // Back to direct connections: no backup, mode and STUN discovery set.
    const std::string beforeMode = test::readFile(config());
    // Switching the mode to builtin writes no backup (it stays afterToken) and turns STUN
    // discovery on.
    r = post("/api/servers/g/crossplay/net", {{"mode", "builtin"}});
    ASSERT_EQ(r->status, 200) << r->body;
    EXPECT_EQ(json::parse(r->body)["summary"]["signaling"], "builtin");
    EXPECT_EQ(test::readFile(backup()), afterToken);
    read = YAML::Load(test::readFile(config()));
    EXPECT_EQ(read["bedrock"]["signaling"]["mode"].as<std::string>(), "builtin");
    EXPECT_EQ(read["bedrock"]["signaling"]["stun-discovery"].as<std::string>(), "true");
    EXPECT_NE(console("방식을 바꿨습니다").find("베드락 접속 방식을 바꿨습니다: 이 컴퓨터로 직접 접속"), std::string::npos);
}

TEST_F(CrossplayApi, BadInputLeavesGeysersFileAlone) {
    startApp();
    // Before crossplay is on, edits are refused. After enabling, with no Geyser file yet, both
    // edits and opening are refused.
    auto r = post("/api/servers/g/crossplay/net", {{"config", "tunnel-token-0123456789"}});
    EXPECT_EQ(json::parse(r->body)["error"], "이 서버에는 베드락 동시 접속(Geyser)이 켜져 있지 않습니다");
    enable();
    r = post("/api/servers/g/crossplay/net", {{"config", "tunnel-token-0123456789"}});
    EXPECT_EQ(json::parse(r->body)["error"],
              "Geyser 설정 파일이 아직 없습니다. 서버를 한 번 시작해서 완전히 켜진 뒤에 끄고, 다시 눌러 주세요");
    r = post("/api/servers/g/crossplay/net", {{"open", true}});
    EXPECT_EQ(r->status, 400);

    // The real nethernet config with every LF turned into CRLF, so a refusal must leave even the
    // line endings byte for byte as they were.
    const std::string crlf = [] {
        std::string out;
        for (char c : realConfig("geyser-nethernet-config.yml")) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
        return out;
    }();
    struct Case {
        json body;
        std::string fileText;
        std::string error;
    };
    // The refusals cover a WaterdogPE snippet, a 15-character word that is neither token nor YAML,
    // a key without a space after the colon, an alias, blank text and an unknown mode. They also
    // cover a file without `bedrock`, a tab in indentation (line counted from 1) and a duplicated
    // key.
    const Case cases[] = {
        {{{"config", "listener:\n  host: 0.0.0.0:19132\nservers:\n  lobby: {}"}}, crlf,
         "WaterdogPE용 설정입니다. playit.gg의 Configuration help에서 Geyser 탭을 고른 뒤 복사해 주세요"},
        {{{"config", "abcdefghijklmno"}}, crlf, "설정으로 읽을 수 없는 줄이 있습니다: abcdefghijklmno"},
        {{{"config", "token:abc"}}, crlf, "설정으로 읽을 수 없는 줄이 있습니다: token:abc"},
        {{{"config", "token: *alias"}}, crlf, "설정으로 읽을 수 없는 줄이 있습니다: token: *alias"},
        {{{"config", "   \n"}}, crlf, "붙여 넣은 내용이 비어 있습니다"},
        {{{"mode", "webrtc"}}, crlf, "알 수 없는 방식입니다"},
        {{{"config", "tunnel-token-0123456789"}}, "java:\n  port: 1\n",
         "Geyser 설정 파일의 모양이 예상과 다릅니다. 실행 설정 탭에서 'Geyser 최신으로 업데이트'를 누르고 서버를 한 번 켰다 끈 "
         "뒤 다시 시도해 주세요"},
        {{{"config", "tunnel-token-0123456789"}}, "bedrock:\n\tport: 19132\n",
         "Geyser 설정 파일의 2번째 줄 들여쓰기에 탭 문자가 있어 바꾸지 않았습니다. '설정 파일 열기'로 탭을 공백으로 바꾼 뒤 다시 "
         "시도해 주세요"},
        {{{"config", "transport: nethernet"}}, "bedrock:\n  transport: raknet\n  transport: raknet\n",
         "Geyser 설정 파일에 bedrock.transport 키가 두 번 있어 바꾸지 않았습니다. '설정 파일 열기'로 하나를 지운 뒤 다시 시도해 "
         "주세요"},
    };
    for (const auto& c : cases) {
        // Each case rewrites the file, then checks it is unchanged and no backup was made; only a
        // successful edit writes one.
        test::writeFile(config(), c.fileText);
        r = post("/api/servers/g/crossplay/net", c.body);
        EXPECT_EQ(r->status, 400) << c.body;
        EXPECT_EQ(json::parse(r->body)["error"], c.error) << c.body;
        EXPECT_EQ(test::readFile(config()), c.fileText) << c.body;
        EXPECT_FALSE(fs::exists(backup())) << c.body;
    }
    // Once the file is there, it opens in the user's editor.
    r = post("/api/servers/g/crossplay/net", {{"open", true}});
    EXPECT_EQ(r->status, 200) << r->body;
    // (The first call is the page itself, opened at start-up.)
    const auto calls = opener.waitCalls(2);
    EXPECT_NE(std::find(calls.begin(), calls.end(), "<" + config().string() + ">"), calls.end()) << calls.size();
}

}  // namespace
}  // namespace bv
