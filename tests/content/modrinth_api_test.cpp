// Modrinth search, install and updates through the real program over HTTP,
// and Fabric API added at the end of a Fabric server's installation.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_modrinth.h"
#include "tests/fakes/fake_version_services.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/seed_runtime.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Dereferences the httplib result and parses its body, so every caller assumes a response arrived
// and that its body is JSON.
json body(const httplib::Result& r) { return json::parse(r->body); }

// One plugin whose only version targets 1.20.1 runs through search, refusal, forced install and
// update on a server that, as the noVersion message shows, runs 1.21.4. Because each step leaves
// its file and index entry behind for the next, the steps must run in this order.
TEST(ModrinthApi, SearchInstallAndUpdateAnswers) {
    test::FakeModrinth mr;
    mr.addProject("OLD", "Old");
    mr.addVersion({.id = "old-1", .projectId = "OLD", .versionNumber = "1.0", .gameVersions = {"1.20.1"}});
    // The fake answers every search with this one hit and a total of 1, so later searches see the
    // same hit and differ only in their installed flag.
    mr.setSearchHits(json::array({{{"project_id", "OLD"}, {"title", "Old"}, {"downloads", 7}}}), 1);
    test::TempDir dir;
    // The registry with server "g" is written before the app starts, so the app finds that server
    // when it loads its data folder.
    test::writeFile(dir / "data/manager.json", test::registryFile({test::serverRecord("g")}).dump());
    test::AppProcess app(dir / "data");

    // Each parameter is odd on purpose. The query %20 is one space and trims to nothing, so
    // relevance turns into the downloads index. The non-numeric offset "abc" goes out as 0.
    // versionOnly=0 drops the versions facet, which leaves only the loader categories.
    auto found = app.get("/api/servers/g/modrinth/search?kind=plugins&q=%20&sort=relevance&offset=abc&versionOnly=0");
    ASSERT_EQ(found->status, 200) << found->body;
    EXPECT_EQ(body(found)["hits"][0]["installed"], false);
    EXPECT_EQ(body(found)["total"], 1);
    // original holds the trimmed query, which is empty here.
    EXPECT_EQ(body(found)["original"], "");
    EXPECT_EQ(mr.searches().back().offset, "0");
    EXPECT_EQ(mr.searches().back().index, "downloads");
    EXPECT_EQ(mr.searches().back().facets, json({{"categories:paper", "categories:spigot", "categories:bukkit"}}));
    // A Korean query goes out in English from the built-in dictionary.
    auto korean = app.get("/api/servers/g/modrinth/search?kind=plugins&q=%EB%AF%B8%EB%8B%88%EB%A7%B5%20%ED%94%8C%EB%9F%AC%EA%B7%B8%EC%9D%B8");
    ASSERT_EQ(korean->status, 200) << korean->body;
    EXPECT_EQ(body(korean)["original"], "미니맵 플러그인");
    EXPECT_EQ(body(korean)["translated"], "minimap");
    EXPECT_EQ(body(korean)["via"], "dict");
    EXPECT_EQ(mr.searches().back().query, "minimap");
    // A plugin server cannot load mods, and the API answers that refusal with 502 and the message.
    auto refused = app.get("/api/servers/g/modrinth/search?kind=mods");
    EXPECT_EQ(refused->status, 502);
    EXPECT_EQ(body(refused)["error"], "이 서버는 모드를 지원하지 않습니다");

    // The body has no kind, so the request is rejected before any project is looked up.
    EXPECT_EQ(body(app.post("/api/servers/g/modrinth/install", R"({"projectId":"OLD"})"))["error"],
              "잘못된 요청: kind 값이 필요합니다");
    // The only version targets 1.20.1, so nothing fits 1.21.4. The 400 body carries noVersion:true
    // beside the message.
    auto noVersion = app.post("/api/servers/g/modrinth/install", R"({"kind":"plugins","projectId":"OLD"})");
    EXPECT_EQ(noVersion->status, 400);
    EXPECT_EQ(body(noVersion), json({{"error", "마인크래프트 1.21.4에 맞는 파일이 없습니다"}, {"noVersion", true}}));
    // With force the game version is ignored, and the file lands under the fake's default name
    // OLD-1.0.jar.
    auto forced = app.post("/api/servers/g/modrinth/install", R"({"kind":"plugins","projectId":"OLD","force":true})");
    ASSERT_EQ(forced->status, 200) << forced->body;
    // The raw body is compared, trailing newline included. skipped is null when no dependency was
    // skipped.
    EXPECT_EQ(forced->body, R"({"ok":true,"result":{"installed":["Old"],"skipped":null},"restartNeeded":false})"
                            "\n");
    EXPECT_TRUE(fs::exists(dir / "data/servers/g/plugins/OLD-1.0.jar"));
    // The jar is on disk and the index records it as a plugin, so the same hit now reports
    // installed:true.
    EXPECT_EQ(body(app.get("/api/servers/g/modrinth/search?kind=plugins&q=old"))["hits"][0]["installed"], true);

    // This version gives no game versions, so the fake's default applies and it matches the
    // server.
    mr.addVersion({.id = "old-2", .projectId = "OLD", .versionNumber = "2.0"});
    auto updates = app.get("/api/servers/g/modrinth/updates?kind=plugins");
    ASSERT_EQ(updates->status, 200) << updates->body;
    EXPECT_EQ(body(updates), json::parse(R"({"updates":[{"file":"OLD-1.0.jar","projectId":"OLD","current":"1.0",
                                             "latest":"2.0","versionId":"old-2"}]})"));
    // Without all:true or a file name, the update has nothing chosen and is refused with 400.
    EXPECT_EQ(app.post("/api/servers/g/modrinth/update", R"({"kind":"plugins"})")->status, 400);
    // all:true applies every listed update. The 1.0 jar is replaced by 2.0 rather than kept beside
    // it.
    auto updated = app.post("/api/servers/g/modrinth/update", R"({"kind":"plugins","all":true})");
    ASSERT_EQ(updated->status, 200) << updated->body;
    EXPECT_EQ(body(updated)["result"]["installed"], json({"Old"}));
    EXPECT_TRUE(fs::exists(dir / "data/servers/g/plugins/OLD-2.0.jar"));
    EXPECT_FALSE(fs::exists(dir / "data/servers/g/plugins/OLD-1.0.jar"));
    EXPECT_EQ(body(app.get("/api/servers/g/modrinth/updates?kind=plugins"))["updates"], json::array());
}

// Creating a Fabric server with fabricApi:true installs the server first and then tries Fabric API
// from Modrinth. When that try fails, the server must still count as installed. Once the fake
// offers the project, a second server gets the jar and an index entry.
TEST(ModrinthApi, FabricApiIsInstalledAfterAFabricServer) {
    // Server creation needs a java binary at this path, so the test is skipped on machines without
    // one.
    if (!fs::exists("/usr/bin/java")) GTEST_SKIP() << "no java on this machine";
    test::FakeVersionServices services;
    // The fake version services serve a Fabric server jar for these Minecraft, loader and
    // installer versions.
    services.setFabricServerJar("1.21.4", "0.16.9", "1.0.1", "fabric launcher");
    test::FakeModrinth mr;
    test::TempDir dir;
    test::seedRuntime(dir / "data", 21);
    test::AppProcess app(dir / "data");

    // Posts one Fabric server and waits up to 30 seconds for "stopped", the state the test treats
    // as the end of installation. The server id comes back for later lookups.
    const auto create = [&](const std::string& name) {
        auto created = app.post("/api/servers", json{{"name", name},
                                                     {"type", "fabric"},
                                                     {"mcVersion", "1.21.4"},
                                                     {"loaderVersion", "0.16.9"},
                                                     {"fabricApi", true},
                                                     {"eula", true},
                                                     {"maxRam", 1024},
                                                     {"port", test::unusedPort()}}
                                                    .dump());
        EXPECT_EQ(created->status, 200) << created->body;
        const std::string id = body(created)["id"];
        EXPECT_TRUE(app.waitStatus(id, "stopped", 30s)) << app.get("/api/servers/" + id)->body;
        return id;
    };
    // The config's dir is relative to the data folder, so it is joined onto it.
    const auto folderOf = [&](const std::string& id) {
        return dir / "data" / body(app.get("/api/servers/" + id))["config"]["dir"].get<std::string>();
    };

    // Modrinth does not have it: the server is installed all the same, and says so.
    const std::string first = create("먼저");
    // The console stream is opened with the app's token as a query parameter. Only the fixed
    // prefix of the failure line is matched, because the error text after it is not fixed.
    test::EventStreamReader console(app.port(), "/api/servers/" + first + "/console?t=" + app.token());
    EXPECT_TRUE(console.waitFor("Fabric API 자동 설치 실패 (나중에 모드 탭에서 설치할 수 있습니다): ", 5s));
    // The failed Fabric API step does not undo the installation.
    EXPECT_EQ(body(app.get("/api/servers/" + first))["summary"]["installed"], true);

    // The project id is the one the app asks for. The version is Fabric-only and, through the
    // fake's defaults, matches 1.21.4.
    mr.addProject("P7dR8mSH", "Fabric API");
    mr.addVersion({.id = "fapi-1", .projectId = "P7dR8mSH", .versionNumber = "0.110.0+1.21.4",
                   .loaders = {"fabric"}, .files = {{"fabric-api-0.110.0+1.21.4.jar"}}});
    const std::string second = create("나중");
    const fs::path jar = folderOf(second) / "mods/fabric-api-0.110.0+1.21.4.jar";
    EXPECT_TRUE(fs::exists(jar)) << jar;
    // The jar matches the fake's bytes for fapi-1 exactly.
    EXPECT_EQ(test::readFile(jar), mr.fileBody("fapi-1"));
    // .rovo-addons.json is keyed by file name and records which project and kind each file came
    // from.
    const json index = json::parse(test::readFile(folderOf(second) / ".rovo-addons.json"));
    EXPECT_EQ(index["fabric-api-0.110.0+1.21.4.jar"]["projectId"], "P7dR8mSH");
    EXPECT_EQ(index["fabric-api-0.110.0+1.21.4.jar"]["kind"], "mods");
}

}  // namespace
}  // namespace bv
