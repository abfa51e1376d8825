// Modpacks through the real program over HTTP: Modrinth's modpacks searched
// and listed, a server created from a version and from an upload, the pack
// applied by the installation (its files from an HTTPS fake CDN), and every
// refusal with its message.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <thread>

#include "core/url.h"
#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_modpack.h"
#include "tests/fakes/raw_http.h"
#include "tests/fakes/seed_runtime.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using test::PackSpec;

// End-to-end fixture. The data folder is seeded before the app starts, and the app is given
// `cdn.env()` as its environment. All services and `cdn` are declared before `app`, so they
// already exist when the constructor body starts the process. Reverse destruction stops the app
// first.
class ModpackE2E : public ::testing::Test {
protected:
    ModpackE2E() {
        test::seedRuntime(dir / "data", 21);
        app.emplace(dir / "data", std::vector<std::string>{}, true, cdn.env());
    }

    // Parsing is called with exceptions off, so a malformed body yields a discarded value instead
    // of throwing. No answer at all yields null; the `EXPECT` has already reported either case.
    json get(const std::string& path) {
        auto res = app->get(path);
        EXPECT_TRUE(res && res->status == 200) << path << ": " << (res ? res->body : "no answer");
        return res ? json::parse(res->body, nullptr, false) : json();
    }
    json summary(const std::string& id) { return get("/api/servers/" + id)["summary"]; }
    // Polls the summary every 50 ms, up to 600 times (about 30 s), and returns false on timeout.
    bool waitStatus(const std::string& id, const std::string& want) {
        for (int i = 0; i < 600; ++i) {
            if (summary(id)["status"] == want) return true;
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }
    // The registry as saved on disk, once the installation's save (which
    // comes after the status changes) has written `installed`.
    json savedAfterInstall(const std::string& id) {
        for (int i = 0; i < 200; ++i) {
            const json s = savedServer(id);
            if (s.value("installed", false)) return s;
            std::this_thread::sleep_for(25ms);
        }
        return savedServer(id);
    }
    // Reads `manager.json` fresh on each call. It returns null when no server has the id; a
    // malformed file makes `json::parse` throw.
    json savedServer(const std::string& id) {
        const json saved = json::parse(test::readFile(dir / "data" / "manager.json"));
        for (const auto& s : saved["servers"])
            if (s["id"] == id) return s;
        return json();
    }
    // Received packs left in the data folder's cache.
    std::vector<std::string> cachedPacks() {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(dir / "data" / "cache", ec))
            if (e.path().filename().string().starts_with("modpack-")) out.push_back(e.path().filename().string());
        return out;
    }
    // Every field becomes a plain part, and the archive goes last as the "file" part with the
    // given file name.
    httplib::Result upload(const std::string& fileName, const std::string& bytes,
                           const std::map<std::string, std::string>& fields) {
        httplib::MultipartFormDataItems items;
        for (const auto& [name, value] : fields) items.push_back({name, value, "", ""});
        items.push_back({"file", bytes, fileName, "application/octet-stream"});
        return app->client().Post("/api/modpacks/upload", items);
    }
    std::string packBytes(const PackSpec& spec) { return test::mrpackBytes(spec, cdn); }

    test::TempDir dir;
    test::FakeVersionServices versions;
    test::FakeModrinth modrinth;
    test::FakeHttpsServer cdn;
    std::optional<test::AppProcess> app;
};

TEST_F(ModpackE2E, SearchVersionsCreateInstallApplyAndStart) {
    // The server is really started at the end, which needs Java.
    if (!fs::exists("/usr/bin/java")) GTEST_SKIP() << "no java on this machine";
    const test::SampleModpack sample = test::serveSampleModpack(modrinth, cdn, versions);

    // A query of just a space counts as nothing typed. The search then uses the downloads index, a
    // limit of 20, and facets limited to modpacks of the three supported loaders. No translation
    // leaves `original`, `translated` and `via` empty.
    const json found = get("/api/modpacks/search?q=%20&offset=0");
    EXPECT_EQ(found["hits"][0]["project_id"], sample.projectId);
    EXPECT_EQ(found["total"], 1);
    EXPECT_EQ(found["original"], "");
    EXPECT_EQ(found["translated"], "");
    EXPECT_EQ(found["via"], "");
    ASSERT_FALSE(modrinth.searches().empty());
    const test::FakeMrSearch asked = modrinth.searches().back();
    EXPECT_EQ(asked.index, "downloads");  // nothing typed: the most downloaded first
    EXPECT_EQ(asked.limit, "20");
    EXPECT_EQ(asked.facets, json::parse(R"([["project_type:modpack"],
        ["categories:fabric", "categories:forge", "categories:neoforge"]])"));
    get("/api/modpacks/search?q=create&sort=newest&offset=20");
    EXPECT_EQ(modrinth.searches().back().index, "newest");
    EXPECT_EQ(modrinth.searches().back().offset, "20");
    EXPECT_EQ(modrinth.searches().back().query, "create");
    // Korean is searched in English; the answer shows both.
    const json korean = get("/api/modpacks/search?q=" + urlEncode(" 한글 모드팩 "));
    EXPECT_EQ(korean["original"], "한글 모드팩");
    EXPECT_EQ(korean["translated"], "korean");
    EXPECT_EQ(korean["via"], "dict");
    EXPECT_EQ(modrinth.searches().back().query, "korean");
    EXPECT_EQ(modrinth.searches().back().index, "relevance");

    const json list = get("/api/modpacks/versions?project=" + sample.projectId);
    ASSERT_EQ(list.size(), 1u) << list.dump();
    EXPECT_EQ(list[0]["id"], sample.versionId);
    EXPECT_EQ(list[0]["loaders"], json::array({"fabric"}));
    EXPECT_EQ(list[0]["versionNumber"], "2.0.0");
    EXPECT_GT(list[0]["size"].get<int64_t>(), 0);

    // A name of only spaces falls back to the pack's title. The label `modpack` is the title plus
    // the version number.
    auto created = app->post("/api/modpacks/create",
                             json{{"name", "  "}, {"versionId", sample.versionId}, {"maxRam", 2048}, {"eula", true}}.dump());
    ASSERT_TRUE(created);
    ASSERT_EQ(created->status, 200) << created->body;
    const json made = json::parse(created->body);
    const std::string id = made["id"];
    EXPECT_EQ(made["name"], sample.title);
    EXPECT_EQ(made["type"], "fabric");
    EXPECT_EQ(made["modpack"], sample.title + " 2.0.0");
    ASSERT_TRUE(waitStatus(id, "stopped")) << summary(id).dump();

    // The pack's server files and config are present. The client-only file and the pending archive
    // are not, and the cache holds nothing.
    const fs::path folder = summary(id)["dir"].get<std::string>();
    for (const auto& file : sample.serverFiles) EXPECT_TRUE(fs::exists(folder / file)) << file;
    EXPECT_FALSE(fs::exists(folder / sample.clientOnlyFile));
    EXPECT_EQ(test::readFile(folder / sample.configFile), sample.configBody);
    EXPECT_FALSE(fs::exists(folder / ".rovo-modpack.mrpack"));
    const json saved = savedAfterInstall(id);
    EXPECT_EQ(saved["modpack"]["applied"], true) << saved.dump();
    EXPECT_EQ(saved["modpack"]["projectId"], sample.projectId);
    EXPECT_EQ(saved["modpack"]["versionId"], sample.versionId);
    EXPECT_EQ(saved["loaderVersion"], "0.16.9");
    EXPECT_TRUE(cachedPacks().empty());

    // Starting and stopping show the applied server actually runs.
    ASSERT_EQ(app->post("/api/servers/" + id + "/action/start", "")->status, 200);
    ASSERT_TRUE(waitStatus(id, "running")) << summary(id).dump();
    ASSERT_EQ(app->post("/api/servers/" + id + "/action/stop", "")->status, 200);
    ASSERT_TRUE(waitStatus(id, "stopped")) << summary(id).dump();
}

// Each upload refusal answers 400 with its own message and leaves the cache empty. The file name
// must end in .mrpack. `eula` must be exactly "true": "True" and "on" are refused. Bytes that are
// not a readable zip, a missing index, a Quilt loader, no loader, or NeoForge on 1.20.1 each have
// a message.
TEST_F(ModpackE2E, UploadRefusalsEachWithItsMessage) {
    const std::string curseforge = "Modrinth 모드팩(.mrpack) 파일을 넣어 주세요. CurseForge 모드팩(.zip)은 지원하지 않습니다";
    const std::string eula = "Minecraft EULA에 동의해야 서버를 만들 수 있습니다";
    const std::string fine = packBytes({});
    const std::map<std::string, std::string> agreed = {{"name", "팩"}, {"eula", "true"}};
    struct Case {
        std::string fileName, bytes;
        std::map<std::string, std::string> fields;
        std::string error;
    } cases[] = {
        {"pack.zip", fine, agreed, curseforge},
        {"pack.mrpack", fine, {{"name", "팩"}}, eula},
        {"pack.mrpack", fine, {{"eula", "True"}}, eula},
        {"pack.mrpack", fine, {{"eula", "on"}}, eula},
        {"pack.mrpack", "PK but not really a zip", agreed, "모드팩 파일을 열 수 없습니다"},
        {"pack.mrpack", packBytes({.withIndex = false}), agreed,
         "Modrinth 모드팩(.mrpack) 파일이 아닙니다. CurseForge 모드팩(.zip)은 지원하지 않습니다"},
        {"pack.mrpack", packBytes({.dependencies = {{"minecraft", "1.21.4"}, {"quilt-loader", "0.27.1"}}}), agreed,
         "Quilt 모드팩은 아직 지원하지 않습니다. Fabric, Forge, NeoForge 모드팩을 골라 주세요"},
        {"pack.mrpack", packBytes({.dependencies = {{"minecraft", "1.21.4"}}}), agreed, "모드팩에 모드로더 정보가 없습니다"},
        {"pack.mrpack", packBytes({.dependencies = {{"minecraft", "1.20.1"}, {"neoforge", "47.1.84"}}}), agreed,
         "NeoForge 1.20.1 모드팩은 지원하지 않습니다. 같은 모드팩의 Forge판이 있으면 그쪽을 골라 주세요"},
    };
    for (const auto& c : cases) {
        auto res = upload(c.fileName, c.bytes, c.fields);
        ASSERT_TRUE(res) << c.error;
        EXPECT_EQ(res->status, 400) << c.error;
        EXPECT_EQ(json::parse(res->body)["error"], c.error);
        EXPECT_TRUE(cachedPacks().empty()) << c.error;
    }
    // A form with no file part at all gets its own message. No server exists afterwards.
    auto none = app->client().Post("/api/modpacks/upload", httplib::MultipartFormDataItems{{"eula", "true", "", ""}});
    ASSERT_TRUE(none);
    EXPECT_EQ(none->status, 400);
    EXPECT_EQ(json::parse(none->body)["error"], "모드팩 파일이 없습니다");
    EXPECT_EQ(get("/api/state")["servers"].size(), 0u);
}

// The title is 50 characters, and the server name keeps the first 40 characters (not 40 bytes).
// The extension check ignores case. `maxRam` arrives as the string "8192" and is stored as a
// number. A Forge loader version is saved as "1.20.1-47.2.0". An upload has no `projectId`, and
// the folder's archive is byte-for-byte the upload.
TEST_F(ModpackE2E, UploadCreatesTheServerThePackNames) {
    std::string title;
    for (int i = 0; i < 50; ++i) title += "팩";
    const std::string bytes = packBytes(
        {.name = title, .versionId = "7.7", .dependencies = {{"minecraft", "1.20.1"}, {"forge", "47.2.0"}}});
    auto res = upload("Big Pack.MRPACK", bytes, {{"eula", "true"}, {"maxRam", "8192"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const json made = json::parse(res->body);
    std::string cut;
    for (int i = 0; i < 40; ++i) cut += "팩";
    EXPECT_EQ(made["name"], cut);
    EXPECT_EQ(made["type"], "forge");
    EXPECT_EQ(made["maxRam"], 8192);
    const json saved = savedServer(made["id"]);
    EXPECT_EQ(saved["loaderVersion"], "1.20.1-47.2.0");
    EXPECT_EQ(saved["mcVersion"], "1.20.1");
    EXPECT_EQ(saved["modpack"]["title"], title);
    EXPECT_EQ(saved["modpack"]["version"], "7.7");
    EXPECT_FALSE(saved["modpack"].contains("projectId"));
    EXPECT_EQ(test::readFile(fs::path(made["dir"].get<std::string>()) / ".rovo-modpack.mrpack"), bytes);
    EXPECT_TRUE(cachedPacks().empty());
}

// Sends a raw multipart request whose Content-Length promises the whole body but delivers only the
// header part and half the archive. The partial file must show up in the cache while the
// connection is open. It must vanish once the socket closes, with no server created.
TEST_F(ModpackE2E, AnUploadCutOffHalfWayLeavesNothingBehind) {
    const std::string bytes = packBytes({.entries = {{"overrides/big.bin", std::string(1 << 20, 'x')}}});
    const std::string boundary = "----bvboundary";
    const std::string head = "--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"eula\"\r\n\r\ntrue\r\n--" + boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"pack.mrpack\"\r\n"
                             "Content-Type: application/octet-stream\r\n\r\n";
    // `whole` is what Content-Length counts, so the server keeps waiting for the unsent rest.
    const std::string whole = head + bytes + "\r\n--" + boundary + "--\r\n";
    test::RawHttp raw(app->port());
    ASSERT_TRUE(raw.connected());
    const std::string headers = "X-Token: " + app->token() +
                                "\r\nContent-Type: multipart/form-data; boundary=" + boundary +
                                "\r\nContent-Length: " + std::to_string(whole.size()) + "\r\n";
    std::string request = test::rawRequest("POST", "/api/modpacks/upload", "127.0.0.1:" + std::to_string(app->port()), headers);
    ASSERT_TRUE(raw.send(request + whole.substr(0, head.size() + bytes.size() / 2)));
    // The half that arrived sits in the cache while the upload lasts.
    bool stored = false;
    // The sleep runs in the loop's increment, so it happens after each failed check. The wait is
    // at most 250 × 20 ms (about 5 s).
    for (int i = 0; i < 250 && !stored; ++i, std::this_thread::sleep_for(20ms)) stored = !cachedPacks().empty();
    EXPECT_TRUE(stored);
    raw.close();
    bool gone = false;
    for (int i = 0; i < 250 && !gone; ++i, std::this_thread::sleep_for(20ms)) gone = cachedPacks().empty();
    EXPECT_TRUE(gone);
    EXPECT_EQ(get("/api/state")["servers"].size(), 0u);
}

// Create refusals all answer 400. Both "jar-only" and "plain-http" get the "no .mrpack" message,
// so a pack that cannot be fetched counts as none for creation.
TEST_F(ModpackE2E, CreateRefusalsAnswer400WithTheReason) {
    modrinth.addProject("proj", "프로젝트");
    // A version whose only file is a jar, and one whose pack is offered over plain http.
    modrinth.addVersion({.id = "jar-only", .projectId = "proj", .versionNumber = "1", .loaders = {"fabric"}});
    modrinth.addVersion({.id = "plain-http",
                         .projectId = "proj",
                         .versionNumber = "2",
                         .loaders = {"fabric"},
                         .files = {{.filename = "p.mrpack", .body = packBytes({})}}});
    struct Case {
        json body;
        std::string error;
    } cases[] = {
        {{{"versionId", "plain-http"}, {"eula", false}}, "Minecraft EULA에 동의해야 서버를 만들 수 있습니다"},
        {{{"versionId", "plain-http"}}, "Minecraft EULA에 동의해야 서버를 만들 수 있습니다"},
        {{{"versionId", "jar-only"}, {"eula", true}}, "이 버전에는 모드팩 파일(.mrpack)이 없습니다"},
        {{{"versionId", "plain-http"}, {"eula", true}}, "이 버전에는 모드팩 파일(.mrpack)이 없습니다"},
        {{{"versionId", "plain-http"}, {"eula", "yes"}}, ""},
    };
    for (const auto& c : cases) {
        auto res = app->post("/api/modpacks/create", c.body.dump());
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 400) << c.body.dump();
        const std::string error = json::parse(res->body)["error"];
        if (!c.error.empty()) EXPECT_EQ(error, c.error);
        else EXPECT_TRUE(error.starts_with("잘못된 요청: ")) << error;
    }
    // An unknown version: Modrinth's 404 explained, still a 400 to the page.
    auto unknown = app->post("/api/modpacks/create", json{{"versionId", "nope"}, {"eula", true}}.dump());
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->status, 400);
    // A pack whose download does not match its SHA-1 leaves no file in the cache.
    cdn.serve("/modpacks/tampered.mrpack", packBytes({}));
    modrinth.addVersion({.id = "tampered",
                         .projectId = "proj",
                         .versionNumber = "3",
                         .loaders = {"fabric"},
                         .files = {{.filename = "t.mrpack",
                                    .wrongSha1 = true,
                                    .body = packBytes({}),
                                    .url = cdn.url("/modpacks/tampered.mrpack")}}});
    // A pack download whose SHA-1 does not match is refused, and no cache file stays behind.
    auto tampered = app->post("/api/modpacks/create", json{{"versionId", "tampered"}, {"eula", true}}.dump());
    ASSERT_TRUE(tampered);
    EXPECT_EQ(tampered->status, 400);
    EXPECT_EQ(json::parse(tampered->body)["error"], "모드팩을 받지 못했습니다: 다운로드한 파일이 손상되었습니다 (체크섬 불일치)");
    // The list names the versions that have a pack, whatever its address.
    json ids = json::array();
    for (const auto& v : get("/api/modpacks/versions?project=proj")) ids.push_back(v["id"]);
    EXPECT_EQ(ids, json::array({"tampered", "plain-http"}));
    // Modrinth failing is an outside failure: 502.
    auto unknownProject = app->get("/api/modpacks/versions?project=nobody");
    ASSERT_TRUE(unknownProject);
    EXPECT_EQ(unknownProject->status, 502);
    EXPECT_FALSE(json::parse(unknownProject->body)["error"].get<std::string>().empty());
    EXPECT_EQ(get("/api/state")["servers"].size(), 0u);
    EXPECT_TRUE(cachedPacks().empty());
}

// An uploaded pack with one corrupt file leaves the server in `install_failed` with the upload
// kept in its folder. The retry hint is read from the console event stream, which takes the token
// as query parameter `t`.
TEST_F(ModpackE2E, AFileWithTheWrongHashLeavesTheServerInstallFailedWithThePackKept) {
    if (!fs::exists("/usr/bin/java")) GTEST_SKIP() << "no java on this machine";
    versions.setFabricServerJar("1.21.4", "0.16.9", "1.0.1", "fabric launcher");
    const std::string bytes = packBytes({.files = {{.path = "mods/good.jar", .body = "good"},
                                                   {.path = "mods/bad.jar", .body = "bad", .wrongSha1 = true}}});
    auto res = upload("pack.mrpack", bytes, {{"eula", "true"}});
    ASSERT_TRUE(res);
    ASSERT_EQ(res->status, 200) << res->body;
    const std::string id = json::parse(res->body)["id"];
    ASSERT_TRUE(waitStatus(id, "install_failed")) << summary(id).dump();
    EXPECT_EQ(summary(id)["lastError"],
              "설치 실패: 모드팩 파일을 받지 못했습니다 (mods/bad.jar: 다운로드한 파일이 손상되었습니다 (체크섬 불일치))");
    const fs::path folder = summary(id)["dir"].get<std::string>();
    EXPECT_EQ(test::readFile(folder / ".rovo-modpack.mrpack"), bytes);
    EXPECT_FALSE(fs::exists(folder / "mods/bad.jar"));
    test::EventStreamReader console(app->port(), "/api/servers/" + id + "/console?t=" + app->token());
    EXPECT_TRUE(console.waitFor("'설치' 버튼을 누르면 모드팩 적용을 처음부터 다시 시도합니다", 5s)) << console.text();
}

}  // namespace
}  // namespace bv
