// A pending modpack applied at the end of a real Fabric installation, its
// files fetched over HTTPS from a fake CDN trusted through the CA-bundle
// setting.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/json_file.h"
#include "core/manager_config.h"
#include "provision/install.h"
#include "provision/modpack.h"
#include "tests/fakes/fake_modpack.h"
#include "tests/fakes/install_fixture.h"

namespace bv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;
using test::PackFile;
using test::PackSpec;

// Fixture for applying a pending pack during a real Fabric install. Members are constructed in
// declaration order, so `cdn` exists before `ca` reads `cdn.caFile()`. Moving `cdn` below the
// guards would read an unconstructed server. Through the two variables, downloads trust the CA of
// `cdn` and allow only the host 127.0.0.1.
class ApplyModpack : public test::InstallFixture {
protected:
    ApplyModpack() { fakes.setFabricServerJar("1.21.4", "0.16.9", "1.0.1", "fabric launcher"); }

    // A Fabric server whose folder holds the pack, as creation leaves it.
    std::shared_ptr<Server> serverWithPack(const PackSpec& spec, const std::string& id = "mp") {
        auto s = addServer(id, "fabric", "1.21.4");
        s->updateConfig([](ServerConfig& c) {
            c.modpack.emplace();
            c.modpack->projectId = "P";
            c.modpack->title = "참조 제목";
        });
        // The folder has to exist before the archive can be written into it.
        fs::create_directories(s->dir());
        test::writeMrpack(s->dir() / kPendingModpack, spec, cdn);
        return s;
    }

    test::FakeHttpsServer cdn;
    test::EnvGuard ca{"BV_CA_BUNDLE", cdn.caFile()};
    test::EnvGuard hosts{"BV_MODPACK_HOSTS", "127.0.0.1"};
};

// Five listed files, four with server env "required", "optional", empty or absent and one
// "unsupported", plus override entries. Expected: four downloads (10 + 19 + 13 + 12 = 54 bytes).
// The backslash path is written as `mods/backslash.jar`. `server-overrides` beats `overrides` for
// the same path. The existing `server.properties` is kept. Player files are skipped, and
// `../escape.txt` lands nowhere. The pack is then removed and marked applied.
TEST_F(ApplyModpack, ServerFilesDownloadedOverridesCopiedPackGone) {
    PackSpec spec{.files = {{.path = "mods/both.jar", .body = "both sides"},
                            {.path = "mods/optional.jar", .body = "optional on servers", .server = "optional"},
                            {.path = "mods/noenv.jar", .body = "no env at all", .server = ""},
                            {.path = "mods\\backslash.jar", .body = "windows path"},
                            {.path = "mods/client-only.jar", .body = "client only", .server = "unsupported"}},
                  .entries = {{"overrides/config/shared.toml", "from overrides"},
                              {"server-overrides/config/shared.toml", "from server-overrides"},
                              {"overrides/config/only-client.toml", "kept"},
                              {"overrides/server.properties", "motd=pack"},
                              {"overrides/options.txt", "fov:90"},
                              {"overrides/resourcepacks/pack.zip", "pixels"},
                              {"overrides/../escape.txt", "climbing"},
                              {"overrides/emptydir/", ""}}};
    auto s = serverWithPack(spec);
    test::writeFile(s->dir() / "server.properties", "motd=mine\n");
    // The assertions below rely on `Install` having finished when it returns.
    Install(s);

    ASSERT_EQ(s->status(), "stopped") << s->lastError();
    const fs::path dir = s->dir();
    EXPECT_EQ(test::readFile(dir / "mods/both.jar"), "both sides");
    EXPECT_EQ(test::readFile(dir / "mods/optional.jar"), "optional on servers");
    EXPECT_EQ(test::readFile(dir / "mods/noenv.jar"), "no env at all");
    EXPECT_EQ(test::readFile(dir / "mods/backslash.jar"), "windows path");
    EXPECT_FALSE(fs::exists(dir / "mods/client-only.jar"));
    // Four hits: both, optional, noenv and backslash. A server env of "unsupported" means no
    // request is made at all.
    EXPECT_EQ(cdn.totalHits(), 4);  // the client-only file was never asked for
    EXPECT_EQ(test::readFile(dir / "config/shared.toml"), "from server-overrides");
    EXPECT_EQ(test::readFile(dir / "config/only-client.toml"), "kept");
    EXPECT_EQ(test::readFile(dir / "server.properties"), "motd=mine\n");
    EXPECT_FALSE(fs::exists(dir / "options.txt"));
    EXPECT_FALSE(fs::exists(dir / "resourcepacks"));
    EXPECT_FALSE(fs::exists(dir.parent_path() / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir / "escape.txt"));
    EXPECT_FALSE(fs::exists(dir / kPendingModpack));
    EXPECT_TRUE(s->config().modpack->applied);
    EXPECT_EQ(s->config().launch, (std::vector<std::string>{"-jar", "fabric-server-launch.jar"}));

    // The 54 B total is the sum of the four downloaded bodies only. The client-only file is not
    // counted.
    EXPECT_TRUE(hasLine(*s, "sys|모드팩 '테스트 모드팩' 파일 4개를 내려받습니다 (54 B)"));
    EXPECT_TRUE(hasLine(*s, "sys|모드팩 적용 완료. 서버가 켜지지 않으면 클라이언트 전용 모드가 섞여 있을 수 있습니다. "
                            "콘솔에 나온 모드를 모드 탭에서 끄고 다시 시작해 보세요."));
    EXPECT_TRUE(hasLine(*s, "sys|친구들도 같은 모드팩을 설치해야 접속할 수 있습니다."));
    std::vector<std::string> progress;
    // Collects the progress text of each recorded summary for "mp". Only the first and last
    // download counters and the copy phase are required to appear.
    for (const auto& sum : summaries("mp")) progress.push_back(sum["progressText"]);
    for (const char* text : {"모드팩 파일 내려받는 중 1 / 4", "모드팩 파일 내려받는 중 4 / 4", "모드팩 설정 복사 중…"})
        EXPECT_NE(std::find(progress.begin(), progress.end(), text), progress.end()) << text;
    // The registry on disk says the pack is in place.
    json saved;
    // The applied flag must also be persisted in the registry, not only held in memory.
    ASSERT_TRUE(readJSONFile(tmp / "data" / "manager.json", saved));
    EXPECT_EQ(saved["servers"][0]["modpack"]["applied"], true) << saved.dump();
}

// A single bad entry refuses the whole pack before any request. Path cases: climbing out, a bare
// "..", absolute, backslash climbing, a drive letter and empty. URL cases: plain http, and a host
// outside the allowed list.
TEST_F(ApplyModpack, UnsafePathsAndHostsRefuseTheWholePackBeforeAnyDownload) {
    struct Case {
        PackFile bad;
        std::string error;
    } cases[] = {
        {{.path = "mods/../../evil.jar", .body = "x"}, "모드팩에 잘못된 파일 경로가 있습니다: mods/../../evil.jar"},
        {{.path = "mods/..", .body = "x"}, "모드팩에 잘못된 파일 경로가 있습니다: mods/.."},
        {{.path = "/etc/evil.jar", .body = "x"}, "모드팩에 잘못된 파일 경로가 있습니다: /etc/evil.jar"},
        {{.path = "..\\evil.jar", .body = "x"}, "모드팩에 잘못된 파일 경로가 있습니다: ..\\evil.jar"},
        {{.path = "C:/evil.jar", .body = "x"}, "모드팩에 잘못된 파일 경로가 있습니다: C:/evil.jar"},
        {{.path = "", .body = "x"}, "모드팩에 잘못된 파일 경로가 있습니다: "},
        {{.path = "mods/plain.jar", .body = "x", .downloads = {"http://127.0.0.1:1/plain.jar"}},
         "mods/plain.jar: 허용된 주소에서 받을 수 없는 파일입니다"},
        {{.path = "mods/far.jar", .body = "x", .downloads = {"https://localhost:1/far.jar"}},
         "mods/far.jar: 허용된 주소에서 받을 수 없는 파일입니다"},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own id (bad1, bad2, …) so no folder or pack is shared between cases.
        auto s = serverWithPack({.files = {{.path = "mods/fine.jar", .body = "fine"}, c.bad}}, "bad" + std::to_string(++n));
        Install(s);
        EXPECT_EQ(s->status(), "install_failed") << c.error;
        EXPECT_EQ(s->lastError(), "설치 실패: " + c.error);
        // `cdn` is shared by all cases, so its count is cumulative. It staying 0 after every case
        // proves no case fetched anything, not even `mods/fine.jar`.
        EXPECT_EQ(cdn.totalHits(), 0) << c.error;
        EXPECT_FALSE(fs::exists(s->dir() / "mods/fine.jar"));
        // The pack stays in place, so a later install can try again.
        EXPECT_TRUE(fs::exists(s->dir() / kPendingModpack));
        EXPECT_FALSE(s->config().modpack->applied);
    }
}

// `mods/late.jar` is first answered with a 404, which fails the install and keeps the pack. Once
// the path is served, a second `Install` applies the pack from the start.
TEST_F(ApplyModpack, AFailedFileFailsTheInstallAndInstallingAgainRetriesThePack) {
    // Not on the CDN at first: the answer is a 404.
    const PackFile late{.path = "mods/late.jar", .body = "late", .downloads = {cdn.url("/later/late.jar")}};
    auto s = serverWithPack({.files = {{.path = "mods/a.jar", .body = "a"}, late}});
    Install(s);
    ASSERT_EQ(s->status(), "install_failed");
    // Only the prefix is fixed. The tail after the file name carries the download error text.
    EXPECT_TRUE(s->lastError().starts_with("설치 실패: 모드팩 파일을 받지 못했습니다 (mods/late.jar: ")) << s->lastError();
    EXPECT_TRUE(fs::exists(s->dir() / kPendingModpack));

    cdn.serve("/later/late.jar", "late");
    Install(s);
    ASSERT_EQ(s->status(), "stopped") << s->lastError();
    EXPECT_EQ(test::readFile(s->dir() / "mods/late.jar"), "late");
    // Two requests: the failed one and the one on retry.
    EXPECT_EQ(cdn.hits("/later/late.jar"), 2);
    EXPECT_TRUE(s->config().modpack->applied);
    EXPECT_FALSE(fs::exists(s->dir() / kPendingModpack));
}

// A SHA-1 mismatch names the file in the error. Neither the file nor its `.part` download is left
// behind, and the pack stays unapplied for a retry.
TEST_F(ApplyModpack, WrongHashFailsWithTheFileNamedAndThePackKept) {
    auto s = serverWithPack({.files = {{.path = "mods/good.jar", .body = "good"},
                                       {.path = "mods/tampered.jar", .body = "tampered", .wrongSha1 = true}}});
    Install(s);
    EXPECT_EQ(s->status(), "install_failed");
    EXPECT_EQ(s->lastError(),
              "설치 실패: 모드팩 파일을 받지 못했습니다 (mods/tampered.jar: 다운로드한 파일이 손상되었습니다 (체크섬 불일치))");
    EXPECT_FALSE(fs::exists(s->dir() / "mods/tampered.jar"));
    EXPECT_FALSE(fs::exists(s->dir() / "mods/tampered.jar.part"));
    EXPECT_TRUE(fs::exists(s->dir() / kPendingModpack));
    EXPECT_FALSE(s->config().modpack->applied);
    // The console gets a hint that pressing install retries the pack from the start.
    EXPECT_TRUE(hasLine(*s, "sys|'설치' 버튼을 누르면 모드팩 적용을 처음부터 다시 시도합니다. 계속 실패하면 다른 버전의 "
                            "모드팩을 골라 주세요."));
}

// The file is listed three times: twice identically, and once with a path differing only in case
// but the same URL and content. A single request is made, and the lower-case path is what ends up
// on disk.
TEST_F(ApplyModpack, AFileListedTwiceIsFetchedOnce) {
    const PackFile twice{.path = "mods/twice.jar", .body = "twice"};
    PackFile shouted = twice;
    shouted.path = "MODS/Twice.jar";
    shouted.downloads = {test::packFileUrl(cdn, twice)};
    auto s = serverWithPack({.files = {twice, twice, shouted}});
    Install(s);
    ASSERT_EQ(s->status(), "stopped") << s->lastError();
    EXPECT_EQ(test::readFile(s->dir() / "mods/twice.jar"), "twice");
    EXPECT_EQ(cdn.totalHits(), 1);
}

// Without a modpack reference, the install runs as usual. With `applied` already set, the pending
// archive is neither read nor removed, and `cdn` gets no request.
TEST_F(ApplyModpack, AServerWithoutAPendingPackInstallsAsBefore) {
    auto s = addServer("plain", "fabric", "1.21.4");
    Install(s);
    EXPECT_EQ(s->status(), "stopped") << s->lastError();
    // A reference whose pack is already applied is not looked at again.
    auto applied = serverWithPack({.files = {{.path = "mods/a.jar", .body = "a"}}});
    applied->updateConfig([](ServerConfig& c) { c.modpack->applied = true; });
    Install(applied);
    EXPECT_EQ(applied->status(), "stopped") << applied->lastError();
    EXPECT_EQ(cdn.totalHits(), 0);
    EXPECT_TRUE(fs::exists(applied->dir() / kPendingModpack));
}

}  // namespace
}  // namespace bv
