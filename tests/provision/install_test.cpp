// Installing servers in-process against fake publishers on loopback: the
// downloaded types, the Forge and NeoForge installers (our fake installer
// program run by the real java), failures and concurrent requests.
#include "provision/install.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "core/digest.h"
#include "provision/bedrock_hook.h"
#include "provision/install_routes.h"
#include "provision/run_tool.h"
#include "tests/fakes/install_fixture.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using test::FakeVersionServices;
using test::readFile;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Hex SHA-256 of a body, used to build the content-addressed download path.
std::string sha256(const std::string& body) {
    Digest d(DigestAlgo::Sha256);
    d.update(body.data(), body.size());
    return d.hexFinal();
}

std::string paperJarPath(const std::string& version, int build) {
    const std::string body = FakeVersionServices::paperJarBody(version, build);
    return "/v1/objects/" + sha256(body) + "/" + FakeVersionServices::paperJarName(version, build);
}

class Install : public test::InstallFixture {
protected:
    // Every test of this fixture is skipped without a JDK, since the Forge and NeoForge tests run
    // the real java.
    void SetUp() override {
        if (java.empty()) GTEST_SKIP() << "no JDK on this machine";
    }
    void serveFakeInstaller(const std::string& loader, const std::string& version) {
        // Serves the fake installer program, read from the build-provided jar path, as the
        // installer of that loader version.
        fakes.setInstaller(loader, version, readFile(BV_FAKE_MOD_INSTALLER_JAR));
    }
};

TEST_F(Install, PaperEndToEnd) {
    auto s = addServer("p", "paper", "1.21.4");
    // `bv::Install` returns only after the installation has ended, so the results are checked
    // right after it.
    bv::Install(s);

    EXPECT_EQ(s->status(), "stopped");
    EXPECT_EQ(s->lastError(), "");
    const ServerConfig c = s->config();
    EXPECT_TRUE(c.installed);
    EXPECT_EQ(c.launch, (Strings{"-jar", "paper.jar"}));
    EXPECT_EQ(c.loaderVersion, "232");  // the newest stable build
    EXPECT_EQ(readFile(s->dir() / "paper.jar"), FakeVersionServices::paperJarBody("1.21.4", 232));
    EXPECT_NE(readFile(s->dir() / "eula.txt").find("eula=true"), std::string::npos);

    // These are the summary events broadcast for this server, in order. The first reports
    // installing, and the last reports stopped with `progress` -1, as a failed install also ends.
    const auto events = summaries("p");
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events.front()["status"], "installing");
    EXPECT_EQ(events.back()["status"], "stopped");
    EXPECT_EQ(events.back()["installed"], true);
    EXPECT_EQ(events.back()["progress"], -1);
    Strings texts;
    for (const auto& e : events) texts.push_back(e["progressText"]);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "버전 정보 확인 중…"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "완료"), texts.end());
    EXPECT_TRUE(std::any_of(texts.begin(), texts.end(),
                            [](const std::string& t) { return t.starts_with("Paper 1.21.4 #232 다운로드 중 "); }));

    EXPECT_TRUE(hasLine(*s, "sys|Paper 1.21.4 서버 설치를 시작합니다"));
    EXPECT_TRUE(hasLine(*s, "sys|다운로드: Paper 1.21.4 #232"));
    EXPECT_TRUE(hasLine(*s, "sys|설치가 끝났습니다! '시작' 버튼을 눌러 서버를 열어 보세요."));
    EXPECT_NE(readFile(tmp / "data" / "manager.json").find("\"installed\": true"), std::string::npos);
}

TEST_F(Install, PaperWithOnlyExperimentalBuildsTakesTheNewestAndSaysSo) {
    // No stable build exists. The highest number, 14, is taken even though 13 is listed after it,
    // and the console explains that a beta build is used.
    fakes.setPaperBuilds("1.21.4", {{12, "ALPHA"}, {14, "BETA"}, {13, "BETA"}});
    auto s = addServer("p", "paper", "1.21.4");
    bv::Install(s);
    EXPECT_EQ(s->status(), "stopped");
    EXPECT_EQ(s->config().loaderVersion, "14");
    EXPECT_TRUE(hasLine(*s, "sys|참고: Paper 1.21.4에는 아직 안정판이 없어 beta 빌드를 설치합니다"));
}

TEST_F(Install, DownloadedTypesLandUnderTheirFileWithTheirLaunch) {
    fakes.setFabricServerJar("1.21.4", "0.16.9", "1.0.1", "fabric launcher");
    struct Case {
        std::string type, mc, loader, file, body, loaderAfter, shown;
    } cases[] = {
        {"purpur", "1.21.4", "", "purpur.jar", FakeVersionServices::purpurJarBody("1.21.4"), "", "Purpur 1.21.4"},
        {"vanilla", "1.21.4", "", "server.jar", FakeVersionServices::serverJarBody("1.21.4"), "", "마인크래프트 서버"},
        // No loader chosen: the recommended one (stable first), the first stable installer.
        {"fabric", "1.21.4", "", "fabric-server-launch.jar", "fabric launcher", "0.16.9", "Fabric 서버"},
        // The stable build is recommended over the newer pre-release.
        {"arclight-forge", "1.21.1", "", "arclight.jar", "arclight arclight-forge-1.21.1-1.0.1.jar", "1.0.1",
         "Arclight forge 1.21.1"},
        {"arclight-fabric", "1.21.1", "1.0.2", "arclight.jar", "arclight arclight-fabric-1.21.1-1.0.2.jar", "1.0.2",
         "Arclight fabric 1.21.1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // Each case gets its own server, named after its type, so files never collide.
        auto s = addServer(c.type, c.type, c.mc, c.loader);
        bv::Install(s);
        ASSERT_EQ(s->status(), "stopped") << s->lastError();
        EXPECT_EQ(readFile(s->dir() / c.file), c.body);
        EXPECT_EQ(s->config().launch, (Strings{"-jar", c.file}));
        EXPECT_EQ(s->config().loaderVersion, c.loaderAfter);
        EXPECT_TRUE(hasLine(*s, "sys|다운로드: " + c.shown));
    }
}

// Each publisher's own checksum travels with its file: bytes that do not
// match never land under the jar's name.
TEST_F(Install, PublishedChecksumsAreChecked) {
    const std::string corrupt = "bytes the publisher never made";
    const std::string mismatch = "다운로드한 파일이 손상되었습니다 (체크섬 불일치)";
    // Bytes that do not match are served at each real path. Purpur, Arclight and Forge fail on the
    // checksum. NeoForge has no `.sha1` (404), so its body "not a jar at all" is fetched unchecked
    // and then fails when run. In every case the named file is absent afterwards.
    fakes.setInstaller("forge", "47.3.0", "the forge installer");
    fakes.setInstaller("neoforge", "21.1.77", "not a jar at all");
    test::FakeReply missing;
    missing.status = 404;
    fakes.http().reply(FakeVersionServices::installerPath("neoforge", "21.1.77") + ".sha1", missing);
    // `substr` strips the fake host's base URL, leaving the path to override.
    const std::string arclightPath =
        fakes.arclightAssetUrl("1.0.1", "arclight-forge-1.21.1-1.0.1.jar").substr(fakes.http().base().size());
    struct Case {
        std::string type, mc, loader, servedPath, file, error;  // error: how lastError ends
    } cases[] = {
        {"purpur", "1.21.4", "", FakeVersionServices::purpurJarPath("1.21.4"), "purpur.jar", mismatch},
        {"arclight-forge", "1.21.1", "", arclightPath, "arclight.jar", mismatch},
        {"forge", "1.20.1", "47.3.0", FakeVersionServices::installerPath("forge", "47.3.0"), "forge-installer.jar",
         mismatch},
        // No .sha1 in the repository: the installer is fetched unchecked and run.
        {"neoforge", "1.21.1", "21.1.77", "", "neoforge-installer.jar", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        // NeoForge has no served path, so its installer body set above is served unchanged.
        if (!c.servedPath.empty()) fakes.http().reply(c.servedPath, test::FakeReply{.body = corrupt});
        auto s = addServer(c.type, c.type, c.mc, c.loader);
        bv::Install(s);
        EXPECT_EQ(s->status(), "install_failed");
        EXPECT_FALSE(fs::exists(s->dir() / c.file));
        if (!c.error.empty()) {
            EXPECT_TRUE(s->lastError().ends_with(c.error)) << s->lastError();
        } else {
            EXPECT_TRUE(s->lastError().starts_with("설치 실패: NeoForge 설치기 실행 실패: ")) << s->lastError();
            EXPECT_TRUE(hasLine(*s, "sys|다운로드: NeoForge 설치기 21.1.77"));
        }
    }
}

TEST_F(Install, FailuresEndInInstallFailedWithTheReason) {
    struct Case {
        std::string type, mc, error;
    } cases[] = {
        {"vanilla", "b1.7.3", "설치 실패: 이 버전은 공식 서버 파일이 없습니다"},
        {"arclight-neoforge", "1.20.4", "설치 실패: Arclight neoforge 1.20.4 빌드가 없습니다"},
        {"custom", "1.21.4", "설치 실패: 이 서버 종류는 설치를 지원하지 않습니다"},
    };
    // Each reason is also written to the console as an "err" line, word for word.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto s = addServer(c.type, c.type, c.mc);
        bv::Install(s);
        EXPECT_EQ(s->status(), "install_failed");
        EXPECT_EQ(s->lastError(), c.error);
        EXPECT_FALSE(s->config().installed);
        EXPECT_TRUE(hasLine(*s, "err|" + c.error));
    }
}

TEST_F(Install, BrokenDownloadLeavesNoJarUnderItsName) {
    // The body is dropped after 70000 of 200000 bytes. The second reply is complete but has the
    // wrong bytes.
    test::FakeReply dropped;
    dropped.body = std::string(200000, 'x');
    dropped.mode = test::FakeReply::Mode::DropMidBody;
    dropped.dropAfter = 70000;
    test::FakeReply wrongBytes;
    wrongBytes.body = "not the paper jar";
    for (const auto& reply : {dropped, wrongBytes}) {
        fakes.http().reply(paperJarPath("1.21.4", 232), reply);
        // The body size keeps the two servers' ids apart: "p200000" and "p17".
        auto s = addServer("p" + std::to_string(reply.body.size()), "paper", "1.21.4");
        bv::Install(s);
        EXPECT_EQ(s->status(), "install_failed");
        EXPECT_TRUE(s->lastError().starts_with("설치 실패: ")) << s->lastError();
        // Something must follow the prefix, so the failure always carries a reason.
        EXPECT_GT(s->lastError().size(), std::string("설치 실패: ").size());
        EXPECT_FALSE(fs::exists(s->dir() / "paper.jar"));
        EXPECT_FALSE(s->config().installed);
        const auto last = summaries(s->id()).back();
        EXPECT_EQ(last["status"], "install_failed");
        EXPECT_EQ(last["progress"], -1);
    }
}

TEST_F(Install, ForgeAndNeoForgeRunTheirInstaller) {
    struct Case {
        std::string type, mc, loader, mode, version;
        Strings launch;
    } cases[] = {
        // No version chosen: the recommended Forge build of the game version.
        {"forge", "1.20.1", "", "script", "1.20.1-47.3.0",
         {"@libraries/net/minecraftforge/forge/1.20.1-47.3.0/unix_args.txt"}},
        {"neoforge", "1.21.1", "", "script", "21.1.77", {"@libraries/net/neoforged/neoforge/21.1.77/unix_args.txt"}},
        // An old installer leaves no script, only the server jar.
        {"forge", "1.12.2", "1.12.2-14.23.5.2860", "jar", "1.12.2-14.23.5.2860",
         {"-jar", "forge-1.12.2-14.23.5.2860.jar"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type + " " + c.version);
        serveFakeInstaller(c.type, c.version);
        test::EnvGuard mode("BV_FAKE_INSTALLER_MODE", c.mode);
        test::EnvGuard version("BV_FAKE_INSTALLER_VERSION", c.version);
        auto s = addServer(c.type + c.mc, c.type, c.mc, c.loader);
        bv::Install(s);
        ASSERT_EQ(s->status(), "stopped") << s->lastError();
        EXPECT_EQ(s->config().launch, c.launch);
        EXPECT_EQ(s->config().loaderVersion, c.version);
        EXPECT_FALSE(fs::exists(s->dir() / (c.type + "-installer.jar")));
        EXPECT_FALSE(fs::exists(s->dir() / (c.type + "-installer.jar.log")));
        // The installer's output reaches the console cleaned of colour codes.
        EXPECT_TRUE(hasLine(*s, "out|Downloading library 30/30"));
        EXPECT_TRUE(hasLine(*s, "out|Processing"));
        // Every 20 lines move the bar on by 1%.
        const auto events = summaries(s->id());
        // Doubles are compared with a tolerance, since 0.51 cannot be represented exactly.
        EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const nlohmann::json& e) {
            return std::abs(e["progress"].get<double>() - 0.51) < 1e-9 &&
                   e["progressText"].get<std::string>().ends_with("설치 중… (라이브러리를 내려받아 몇 분 걸릴 수 있습니다)");
        }));
    }
}

TEST_F(Install, InstallerThatFailsFailsTheInstall) {
    serveFakeInstaller("forge", "1.20.1-47.3.0");
    // Makes the fake installer exit with status 1.
    test::EnvGuard exit("BV_FAKE_TOOL_EXIT", "1");
    auto s = addServer("f", "forge", "1.20.1");
    bv::Install(s);
    EXPECT_EQ(s->status(), "install_failed");
    EXPECT_TRUE(s->lastError().starts_with("설치 실패: Forge 설치기 실행 실패: ")) << s->lastError();
    EXPECT_FALSE(s->config().installed);
}

TEST_F(Install, InstallerThatLeavesNothingRunnableFails) {
    serveFakeInstaller("forge", "1.20.1-47.3.0");
    // In this mode the installer leaves neither a script nor a server jar.
    test::EnvGuard mode("BV_FAKE_INSTALLER_MODE", "nothing");
    auto s = addServer("f", "forge", "1.20.1");
    bv::Install(s);
    EXPECT_EQ(s->lastError(), "설치 실패: 설치 결과에서 실행 방법을 찾지 못했습니다");
}

TEST_F(Install, SecondRequestWhileInstallingOrRunningDoesNothing) {
    // 4-byte chunks every 50 ms keep the first installation in "installing" long enough for the
    // second call to overlap it.
    test::FakeReply slow;
    slow.body = FakeVersionServices::paperJarBody("1.21.4", 232);
    slow.chunkSize = 4;
    slow.chunkDelay = 50ms;
    fakes.http().reply(paperJarPath("1.21.4", 232), slow);
    auto s = addServer("p", "paper", "1.21.4");
    std::thread first([&] { bv::Install(s); });
    while (s->status() != "installing") std::this_thread::sleep_for(1ms);
    const auto before = std::chrono::steady_clock::now();
    bv::Install(s);  // returns at once
    EXPECT_LT(std::chrono::steady_clock::now() - before, 200ms);
    EXPECT_EQ(s->status(), "installing");
    first.join();
    EXPECT_EQ(s->status(), "stopped");
    // The jar was requested once, so the second call started no download of its own.
    EXPECT_EQ(fakes.http().hits(paperJarPath("1.21.4", 232)), 1);

    // A live process (ours, or one left by an earlier run) keeps its jars:
    // the claim refuses in the same step that a start would claim in.
    const struct {
        const char* status;
        const char* refusal;
    } busy[] = {
        {"running", "서버를 먼저 꺼 주세요"},
        {"starting", "서버를 먼저 꺼 주세요"},
        {"stopping", "서버를 먼저 꺼 주세요"},
        {"orphaned", "이전에 실행된 서버 프로세스가 아직 살아 있어 설치할 수 없습니다. 먼저 '강제 종료'를 눌러 주세요"},
    };
    // The status is set directly, with no process behind it. `Install` leaves the status as it was
    // and writes no jar. `InstallInBackground` returns the refusal text, which is separate for an
    // orphaned process.
    for (const auto& c : busy) {
        auto live = addServer(std::string("r-") + c.status, "paper", "1.21.4");
        live->setStatus(c.status);
        bv::Install(live);
        EXPECT_EQ(live->status(), c.status);
        EXPECT_FALSE(fs::exists(live->dir() / "paper.jar")) << c.status;
        const Status refused = InstallInBackground(live);
        ASSERT_FALSE(refused) << c.status;
        EXPECT_EQ(refused.error().message(), c.refusal);
        EXPECT_EQ(live->status(), c.status);
    }
}

TEST(RunTool, AToolPastItsTimeLimitIsKilledWithWhatItStartedAndFails) {
    test::TempDir dir;
    test::TestServerHost host(dir.path());
    ServerConfig config;
    config.id = "t";
    config.dir = dir.path().string();
    auto server = std::make_shared<Server>(host, config);
    // `lifecycleTimings()` is shared by all tests, so the limit is saved and restored.
    const auto saved = lifecycleTimings().installerRun;
    lifecycleTimings().installerRun = 400ms;
    // A hung installer with a helper of its own (a download it waits for).
    const auto start = std::chrono::steady_clock::now();
    // The shell starts a 60-second background sleep, writes its pid, prints a line and waits. So
    // the tool hangs with a child of its own.
    const Status ran = runTool(*server, dir.path(), "/bin/sh", {"-c", "sleep 60 & echo $! > helper.pid; echo working; wait"});
    const auto took = std::chrono::steady_clock::now() - start;
    // Restored before the assertions, because `ASSERT_FALSE` returns early and would otherwise
    // leave the 400 ms limit in place.
    lifecycleTimings().installerRun = saved;
    ASSERT_FALSE(ran);
    EXPECT_EQ(ran.error().message(), "1초 안에 끝나지 않아 중단했습니다. 인터넷 연결을 확인한 뒤 '다시 설치'를 눌러 주세요");
    EXPECT_GE(took, 400ms);
    // It must end no sooner than the limit and well before the 60-second sleep, which means it was
    // killed.
    EXPECT_LT(took, 5s);
    const auto lines = server->console().lines();
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const ConsoleLine& l) { return l.s == "working"; }));
    const int64_t helper = std::stoll(readFile(dir.path() / "helper.pid"));
    // Polls for up to 2 s (100 × 20 ms) for the background child to die too.
    for (int i = 0; i < 100 && platform::processAlive(helper); ++i) std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(platform::processAlive(helper));

    // Within the limit the tool's own outcome counts.
    lifecycleTimings().installerRun = 10s;
    EXPECT_TRUE(runTool(*server, dir.path(), "/bin/sh", {"-c", "exit 0"}));
    EXPECT_FALSE(runTool(*server, dir.path(), "/bin/sh", {"-c", "exit 3"}));
    lifecycleTimings().installerRun = saved;
}

TEST_F(Install, BedrockGoesToTheSupportHandedIn) {
    auto s = addServer("b", "bedrock", "1.21.50");
    // For Bedrock, `doInstall` hands over to the registered Bedrock support. Without one it fails
    // with a restart hint.
    Status done = doInstall(*s);
    ASSERT_FALSE(done);
    EXPECT_EQ(done.error().message(), "베드락 서버 기능을 쓸 수 없습니다. 프로그램을 다시 시작해 주세요");
    Server* installed = nullptr;
    setBedrockSupport({.install = [&](Server& server) -> Status {
        installed = &server;
        return {};
    }});
    EXPECT_TRUE(doInstall(*s));
    EXPECT_EQ(installed, s.get());
    // Resets the support, so later tests find none registered.
    setBedrockSupport({});
}

TEST_F(Install, FabricApiAndCrossplayAreNotFakedAsDone) {
    fakes.setFabricServerJar("1.21.4", "0.16.9", "1.0.1", "fabric launcher");
    auto s = addServer("f", "fabric", "1.21.4");
    // The fake publisher offers neither Fabric API nor crossplay files. The installation still
    // ends stopped, creates no `mods` folder and logs each failure as an "err" line.
    s->updateConfig([](ServerConfig& c) {
        c.fabricApi = true;
        c.crossplay = true;
    });
    bv::Install(s);
    EXPECT_EQ(s->status(), "stopped");
    EXPECT_FALSE(fs::exists(s->dir() / "mods"));
    const auto lines = consoleLines(*s);
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return l.starts_with("err|Fabric API 자동 설치 실패 (나중에 모드 탭에서 설치할 수 있습니다): ");
    }));
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.starts_with("err|베드락 동시 접속 설치 실패: "); }));
}

TEST_F(Install, UpdateCheckAndUpdateAnswerPerEdition) {
    httplib::Request req;
    const auto check = [&](Server& server) {
        httplib::Response res;
        getServerUpdateCheck(req, res, server);
        EXPECT_EQ(res.status, 200);
        return nlohmann::json::parse(res.body);
    };
    const auto update = [&](Server& server) {
        httplib::Response res;
        postServerUpdate(req, res, server);
        return res;
    };
    auto paper = addServer("p", "paper", "1.21.4");
    auto bedrock = addServer("b", "bedrock", "1.21.50");
    // A Java server never reports an update, and its update is refused with a hint to change the
    // version in the launch settings.
    EXPECT_EQ(check(*paper), nlohmann::json({{"available", false}}));
    EXPECT_NE(update(*paper).body.find("이 서버는 실행 설정 탭에서 버전을 바꿀 수 있습니다"), std::string::npos);

    // A failing Bedrock check answers `available:false` with the reason. The update is refused
    // with 400 and the version is left unchanged.
    setBedrockSupport({.updateCheck = [](Server&) -> Result<BedrockUpdateCheck> {
        return fail("베드락 서버 다운로드 주소를 찾지 못했습니다");
    }});
    EXPECT_EQ(check(*bedrock), nlohmann::json::parse(R"({"available":false,"error":"베드락 서버 다운로드 주소를 찾지 못했습니다"})"));
    auto refused = update(*bedrock);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(bedrock->config().mcVersion, "1.21.50");

    // With a newer version available, the update answers 200 at once and has already stored
    // 1.21.60 in the config.
    setBedrockSupport({.install = [](Server&) -> Status { return {}; },
                       .updateCheck = [](Server&) -> Result<BedrockUpdateCheck> {
                           return BedrockUpdateCheck{"1.21.60", true};
                       }});
    EXPECT_EQ(check(*bedrock), nlohmann::json::parse(R"({"available":true,"latest":"1.21.60","current":"1.21.50"})"));
    // The update installs on a thread of its own, which holds the server
    // until it ends: wait for that, not only for the status, before the
    // fixture and the hooks go away.
    const long holders = bedrock.use_count();
    EXPECT_EQ(update(*bedrock).status, 200);
    EXPECT_EQ(bedrock->config().mcVersion, "1.21.60");
    // Waits up to 30 s (3000 × 10 ms) for the installation thread to drop its reference to the
    // server.
    for (int i = 0; i < 3000 && bedrock.use_count() > holders; ++i) std::this_thread::sleep_for(10ms);
    ASSERT_EQ(bedrock.use_count(), holders) << "the installation thread did not end";
    EXPECT_EQ(bedrock->status(), "stopped");
    setBedrockSupport({});
}

}  // namespace
}  // namespace bv
