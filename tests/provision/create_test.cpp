// Creating and importing servers through the POST /api/servers handler, in
// process against a registry on a temporary folder. The installation started
// for a new server is recorded, not run.
#include <gtest/gtest.h>

#include <re2/re2.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "app/app.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "provision/create.h"
#include "provision/create_routes.h"
#include "server/properties.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Builds a valid Paper create body and lets `update` overwrite top-level keys, so each case
// changes a single field. For example, `paper({{"name", nullptr}})` turns only the name into null
// and leaves type, version, EULA and RAM valid, so only that field can cause the refusal.
json paper(json extra = json::object()) {
    json body = {{"name", "테스트"}, {"type", "paper"}, {"mcVersion", "1.20.4"}, {"eula", true}, {"maxRam", 2048}};
    body.update(extra);
    return body;
}

// Each test gets a fresh temporary folder and an App rooted at its data folder. The install
// starter is replaced by a recorder, so the test sees which servers an installation would have
// started for, without running one.
class Create : public ::testing::Test {
protected:
    Create() {
        // The starter lambda captures `this` and appends to `installed`, in call order. The
        // destructor clears it, so the lambda is never called after the fixture is gone.
        fs::create_directories(data());
        setInstallStarter([this](const std::shared_ptr<Server>& s) { installed.push_back(s); });
    }
    ~Create() override { setInstallStarter(nullptr); }

    // Calls the route handler directly with an in-memory request, so no socket or HTTP server is
    // involved. Status and body are read straight from the response.
    httplib::Response post(const std::string& body) {
        httplib::Request req;
        req.method = "POST";
        req.path = "/api/servers";
        req.set_header("Content-Type", "application/json");
        req.body = body;
        httplib::Response res;
        postServers(app, req, res);
        return res;
    }
    // The new server's summary; fails the test unless the answer is 200.
    json created(const json& body) {
        auto res = post(body.dump());
        EXPECT_EQ(res.status, 200) << res.body;
        return res.status == 200 ? json::parse(res.body) : json();
    }
    // Looks up the live server by the summary's id and copies its config, so the tests check the
    // registry's record and not only the JSON answer.
    ServerConfig config(const json& summary) { return app.get(summary.value("id", ""))->config(); }
    fs::path data() const { return dir.path() / "data"; }
    // Parses the persisted registry file, to check what reached disk as well as what is in memory.
    json registryFile() { return json::parse(test::readFile(data() / "manager.json")); }

    // `dir` is declared before `app`, so the temporary folder already exists when `app` is built
    // from `dir.path()`.
    test::TempDir dir;
    App app{dir.path() / "data", ""};
    std::vector<std::shared_ptr<Server>> installed;
};

TEST_F(Create, RefusedRequestsAnswer400AndLeaveNothingBehind) {
    struct Case {
        json body;
        std::string error;
    };
    // The cases cover a blank name, null values, an unknown or empty type, and wrong JSON types: a
    // string or fractional port, a string "true" EULA and a numeric name. `maxRam` 4294967296 is
    // 2^32 and does not fit a 32-bit int. The import cases cover a folder that does not exist and
    // an importDir of only spaces and quotes. The last case has an existing folder, so the EULA
    // check is what refuses it.
    const std::vector<Case> cases = {
        {paper({{"name", " \t "}}), "서버 이름을 입력해 주세요"},
        {paper({{"name", nullptr}}), "서버 이름을 입력해 주세요"},
        {paper({{"type", "nukkit"}}), "서버 종류를 선택해 주세요"},
        {paper({{"type", ""}}), "서버 종류를 선택해 주세요"},
        {paper({{"mcVersion", ""}}), "마인크래프트 버전을 선택해 주세요"},
        {paper({{"eula", false}}), "Minecraft EULA에 동의해야 서버를 만들 수 있습니다"},
        {paper({{"eula", nullptr}}), "Minecraft EULA에 동의해야 서버를 만들 수 있습니다"},
        {paper({{"port", "25565"}}), "잘못된 요청: port는 정수 값이어야 합니다"},
        {paper({{"port", 25565.5}}), "잘못된 요청: port는 정수 값이어야 합니다"},
        {paper({{"maxRam", 4294967296LL}}), "잘못된 요청: maxRam는 정수 값이어야 합니다"},
        {paper({{"eula", "true"}}), "잘못된 요청: eula는 참/거짓 값이어야 합니다"},
        {paper({{"name", 5}}), "잘못된 요청: name는 문자열 값이어야 합니다"},
        {json{{"name", "a"}, {"type", "custom"}, {"eula", true}, {"importDir", (dir / "missing").string()}},
         "가져올 서버 폴더를 찾을 수 없습니다"},
        {json{{"name", "a"}, {"type", "custom"}, {"eula", true}, {"importDir", " \"\" "}},
         "가져올 서버 폴더를 찾을 수 없습니다"},
        {json{{"name", "a"}, {"type", "custom"}, {"eula", false}, {"importDir", dir.path().string()}},
         "Minecraft EULA에 동의해야 서버를 만들 수 있습니다"},
    };
    // Each refusal must give status 400 and exactly the expected `error` text.
    for (const auto& c : cases) {
        auto res = post(c.body.dump());
        EXPECT_EQ(res.status, 400) << c.body;
        EXPECT_EQ(json::parse(res.body).value("error", ""), c.error) << c.body;
    }
    // An empty body, a JSON array and a truncated object fail before any field is checked. Only
    // the common prefix is compared, because the detail after it comes from the parser.
    for (const char* bad : {"", "[1]", "{\"name\":"}) {
        auto res = post(bad);
        EXPECT_EQ(res.status, 400) << bad;
        EXPECT_TRUE(json::parse(res.body).value("error", "").starts_with("잘못된 요청: ")) << res.body;
    }
    // After every refusal nothing is registered and no installation is started. Neither `servers/`
    // nor `manager.json` exists, so refusals happen before any disk write.
    EXPECT_TRUE(app.list().empty());
    EXPECT_TRUE(installed.empty());
    EXPECT_FALSE(fs::exists(data() / "servers"));
    EXPECT_FALSE(fs::exists(data() / "manager.json"));
}

TEST_F(Create, NamesBecomeSafeFoldersBelowServers) {
    struct Case {
        std::string name;
        std::string storedName;
        std::string slug;
    };
    // A 200-character name is stored whole, while its folder slug is cut to 24 characters.
    const std::string longName(200, 'a');
    // The slug rules shown by these cases: surrounding spaces are trimmed and inner spaces become
    // dashes. A name with no usable ASCII (Hangul only, punctuation only, or "..") falls back to
    // "server". For "../../evil" only "evil" survives. Slashes and backslashes become dashes.
    const std::vector<Case> cases = {
        {"  My Server  ", "My Server", "My-Server"},
        {"마인크래프트서버", "마인크래프트서버", "server"},
        {"!!! @@@ ###", "!!! @@@ ###", "server"},
        {longName, longName, std::string(24, 'a')},
        {"../../evil", "../../evil", "evil"},
        {"a/b\\c", "a/b\\c", "a-b-c"},
        {"..", "..", "server"},
    };
    std::vector<std::string> ids;
    for (const auto& c : cases) {
        const json summary = created(paper({{"name", c.name}}));
        const std::string id = summary.value("id", "");
        // Ids are 12 lowercase hex digits. The folder suffix is their first four, so an id
        // starting "3f9a" with the name "  My Server  " gives `servers/My-Server-3f9a`.
        ASSERT_TRUE(RE2::FullMatch(id, "[0-9a-f]{12}")) << id;
        ids.push_back(id);
        const ServerConfig cfg = config(summary);
        EXPECT_EQ(cfg.name, c.storedName);
        EXPECT_EQ(summary["name"], c.storedName);
        EXPECT_EQ(cfg.dir, "servers/" + c.slug + "-" + id.substr(0, 4)) << c.name;
        const fs::path folder = data() / toPath(cfg.dir);
        // Even for traversal-looking names, the resolved folder must stay below `servers/`.
        EXPECT_TRUE(isInside(data() / "servers", folder)) << c.name;
        EXPECT_TRUE(fs::is_regular_file(folder / "server.properties")) << c.name;
        // `& perms::all` drops the non-permission bits, so only the mode 0755 (rwxr-xr-x) is
        // compared.
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms(0755));
        EXPECT_EQ(summary["dir"], pathText(folder));
    }
    // After sorting, `unique` returns `end()` only when no two neighbours are equal, which means
    // every id is distinct.
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(std::unique(ids.begin(), ids.end()), ids.end());
    // Nothing was written outside servers/.
    for (const auto& entry : fs::directory_iterator(data()))
        EXPECT_TRUE(entry.path().filename() == "servers" || entry.path().filename() == "manager.json")
            << entry.path();
    // One registry entry is persisted per created server, seven here.
    EXPECT_EQ(registryFile()["servers"].size(), cases.size());
}

// Identical names still get distinct ids, and through the id suffix distinct folders, so the
// second creation never reuses the first folder.
TEST_F(Create, SameNameTwiceGetsTwoServersAndTwoFolders) {
    const json a = created(paper({{"name", "같은"}}));
    const json b = created(paper({{"name", "같은"}}));
    EXPECT_NE(a["id"], b["id"]);
    EXPECT_NE(config(a).dir, config(b).dir);
    EXPECT_EQ(app.list().size(), 2u);
}

TEST_F(Create, StoredRecordAndDefaults) {
    struct Case {
        json body;
        int port;
        int ram;
        bool crossplay;
        bool kestrel;
    };
    // Ports 0, -1, 70000 and 65536 fall back to the default: 25565 for Java types and 19132 for
    // Bedrock. Bedrock also replaces an explicit 25565 but keeps 19140. RAM 256 with crossplay is
    // expected as 4096, while 512 without crossplay stays 512. Crossplay is kept only in the Paper
    // case and dropped for Fabric. `kestrelFlags` is expected only for Paper and Purpur.
    const std::vector<Case> cases = {
        {paper({{"port", 0}, {"maxRam", 256}, {"crossplay", true}}), 25565, 4096, true, true},
        {paper({{"port", 70000}, {"maxRam", 512}, {"type", "purpur"}}), 25565, 512, false, true},
        {paper({{"port", -1}, {"type", "vanilla"}}), 25565, 2048, false, false},
        {paper({{"port", 25570}, {"type", "fabric"}, {"crossplay", true}}), 25570, 2048, false, false},
        {paper({{"port", 25565}, {"type", "bedrock"}}), 19132, 2048, false, false},
        {paper({{"port", 0}, {"type", "bedrock"}}), 19132, 2048, false, false},
        {paper({{"port", 65536}, {"type", "bedrock"}}), 19132, 2048, false, false},
        {paper({{"port", 19140}, {"type", "bedrock"}}), 19140, 2048, false, false},
        {paper({{"type", "bedrock"}}), 19132, 2048, false, false},
    };
    for (const auto& c : cases) {
        // Cleared on every pass, so `installed` holds only the server created in this iteration.
        installed.clear();
        const json summary = created(c.body);
        const ServerConfig cfg = config(summary);
        EXPECT_EQ(cfg.port, c.port) << c.body;
        EXPECT_EQ(summary["port"], c.port);
        EXPECT_EQ(cfg.maxRam, c.ram) << c.body;
        // In every case the minimum RAM is set equal to the maximum.
        EXPECT_EQ(cfg.minRam, c.ram) << c.body;
        EXPECT_EQ(cfg.crossplay, c.crossplay) << c.body;
        EXPECT_EQ(cfg.kestrelFlags, c.kestrel) << c.body;
        EXPECT_EQ(cfg.type, c.body["type"]);
        EXPECT_EQ(cfg.mcVersion, "1.20.4");
        EXPECT_TRUE(cfg.autoRestart);
        EXPECT_TRUE(cfg.eula);
        EXPECT_FALSE(cfg.installed);
        EXPECT_TRUE(cfg.launch.empty());
        // `createdAt` is an ISO 8601 timestamp with fractional seconds, ending in Z or a ±hh:mm
        // offset.
        EXPECT_TRUE(RE2::FullMatch(cfg.createdAt, R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d+(Z|[+-]\d\d:\d\d))"))
            << cfg.createdAt;
        // The summary reports install_failed while the recorded installation has not run.
        EXPECT_EQ(summary["status"], "install_failed");
        // The installation is started for exactly this server.
        ASSERT_EQ(installed.size(), 1u);
        EXPECT_EQ(installed[0]->id(), summary["id"]);
    }
    // The last case is Bedrock with no port given. Its default 19132 must also reach the registry
    // file.
    const json onDisk = registryFile()["servers"].back();
    EXPECT_EQ(onDisk["type"], "bedrock");
    EXPECT_EQ(onDisk["port"], 19132);
}

TEST_F(Create, LoaderVersionAndFabricApiAreKept) {
    const ServerConfig cfg = config(created(paper(
        {{"type", "fabric"}, {"mcVersion", "1.21.1"}, {"loaderVersion", "0.16.5"}, {"fabricApi", true}})));
    EXPECT_EQ(cfg.loaderVersion, "0.16.5");
    EXPECT_TRUE(cfg.fabricApi);
}

// The entries of a properties file as "key=value" lines, in file order.
std::vector<std::string> entries(const fs::path& file) {
    std::vector<std::string> out;
    // If reading fails, the test records a failure and returns an empty list. Only key=value lines
    // are kept, so comments and blank lines never appear.
    auto props = readProperties(file);
    EXPECT_TRUE(props) << file;
    if (props)
        for (const auto& line : props->lines)
            if (line.isKV) out.push_back(line.key + "=" + line.value);
    return out;
}

TEST_F(Create, FirstServerPropertiesAndEula) {
    using Lines = std::vector<std::string>;
    struct Case {
        json extra;
        Lines want;
    };
    // The cases show the written properties. The port is always written. The motd is trimmed, and
    // a blank motd falls back to the server name. `online-mode` appears only when false. Hardcore
    // adds `difficulty`: 3 for 1.12.2 and "hard" from 1.13 on. With `hardcore` false, nothing is
    // added. When both appear, `online-mode` comes before `hardcore`.
    const std::vector<Case> cases = {
        {{{"port", 25570}}, {"server-port=25570", "motd=테스트", "white-list=false"}},
        {{{"motd", "  어서 오세요  "}, {"onlineMode", true}},
         {"server-port=25565", "motd=어서 오세요", "white-list=false"}},
        {{{"motd", "   "}, {"onlineMode", false}},
         {"server-port=25565", "motd=테스트", "white-list=false", "online-mode=false"}},
        {{{"hardcore", true}, {"mcVersion", "1.12.2"}},
         {"server-port=25565", "motd=테스트", "white-list=false", "hardcore=true", "difficulty=3"}},
        {{{"hardcore", true}, {"mcVersion", "1.13"}},
         {"server-port=25565", "motd=테스트", "white-list=false", "hardcore=true", "difficulty=hard"}},
        {{{"hardcore", true}, {"mcVersion", "1.20.4"}, {"onlineMode", false}},
         {"server-port=25565", "motd=테스트", "white-list=false", "online-mode=false", "hardcore=true",
          "difficulty=hard"}},
        {{{"hardcore", false}, {"mcVersion", "1.8.9"}}, {"server-port=25565", "motd=테스트", "white-list=false"}},
    };
    for (const auto& c : cases) {
        const fs::path folder = data() / toPath(config(created(paper(c.extra))).dir);
        EXPECT_EQ(entries(folder / "server.properties"), c.want) << c.extra;
        // Java folders get an accepted eula.txt and no Bedrock settings file.
        EXPECT_NE(test::readFile(folder / "eula.txt").find("eula=true"), std::string::npos);
        EXPECT_FALSE(fs::exists(folder / ".rovo-init.json"));
    }
}

TEST_F(Create, BedrockStartsWithItsInitialSettingsOnly) {
    struct Case {
        json extra;
        json want;
    };
    // Semicolons, CR and LF become spaces, runs of spaces collapse and the ends are trimmed. So "
    // 우리;서버\r\n두줄 " becomes "우리 서버 두줄", and with no motd the name "  a;b  " gives "a b".
    // `allow-cheats` is always written, while `online-mode` appears only when false.
    const std::vector<Case> cases = {
        {{{"motd", " 우리;서버\r\n두줄 "}, {"cheats", true}, {"onlineMode", false}},
         {{"server-name", "우리 서버 두줄"}, {"allow-cheats", "true"}, {"online-mode", "false"}}},
        {{{"name", "  a;b  "}, {"onlineMode", true}}, {{"server-name", "a b"}, {"allow-cheats", "false"}}},
    };
    for (const auto& c : cases) {
        json body = paper(c.extra);
        body["type"] = "bedrock";
        const fs::path folder = data() / toPath(config(created(body)).dir);
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder)) files.push_back(pathText(entry.path().filename()));
        // Before its files are unpacked, a Bedrock folder holds only the settings file: no
        // server.properties and no eula.txt.
        EXPECT_EQ(files, std::vector<std::string>{".rovo-init.json"});
        EXPECT_EQ(json::parse(test::readFile(folder / ".rovo-init.json")), c.want);
    }
    // An installation is still started once for each Bedrock server.
    EXPECT_EQ(installed.size(), cases.size());
}

TEST_F(Create, PreparationStepRunsBeforeRegistrationAndItsFailureRemovesTheFolder) {
    // Drives `createServer` directly, so a `prepare` step can be attached, which the JSON body
    // cannot carry.
    CreateRequest request = *createRequestFromJSON(paper({{"type", "fabric"}}));
    fs::path seen;
    // The hook runs after server.properties is written and before the server is registered (the
    // list is still empty). A failing status returned from it ends the creation.
    request.prepare = [&](const fs::path& folder) -> Status {
        seen = folder;
        EXPECT_TRUE(fs::exists(folder / "server.properties"));
        EXPECT_TRUE(app.list().empty());
        return fail("모드팩을 받지 못했습니다");
    };
    auto failed = createServer(app, request);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "모드팩을 받지 못했습니다");
    EXPECT_FALSE(seen.empty());
    // A failed preparation removes the whole folder it was handed, registers nothing and starts no
    // installation.
    EXPECT_FALSE(fs::exists(seen));
    EXPECT_TRUE(app.list().empty());
    EXPECT_TRUE(installed.empty());

    // The second attempt reuses the request. Its hook writes a file and succeeds, and the modpack
    // reference must be copied into the config.
    request.prepare = [](const fs::path& folder) -> Status {
        test::writeFile(folder / "mods" / "pack.jar", "jar");
        return {};
    };
    request.modpack = ModpackRef{.projectId = "P1", .versionId = "V1", .title = "팩", .version = "1.0"};
    auto made = createServer(app, request);
    ASSERT_TRUE(made) << made.error().message();
    const ServerConfig cfg = (*made)->config();
    ASSERT_TRUE(cfg.modpack);
    EXPECT_EQ(cfg.modpack->projectId, "P1");
    // Files written by the preparation step stay in the server's final folder.
    EXPECT_TRUE(fs::exists(data() / toPath(cfg.dir) / "mods" / "pack.jar"));
    EXPECT_EQ(installed.size(), 1u);
}

// The first files of a new folder (server.properties, or Bedrock's settings
// to apply after unpacking) that cannot be written refuse the creation.
TEST_F(Create, AFirstFileThatCannotBeWrittenRefusesCreationAndLeavesNoFolder) {
    // Every write fails with ENOSPC, once for a Java type (server.properties) and once for Bedrock
    // (its settings file).
    for (const char* type : {"paper", "bedrock"}) {
        SCOPED_TRACE(type);
        // Only write calls are failed. Returning 0 lets every other file call through, so folders
        // can still be created.
        platform::setFileFaultHook([](platform::FileCall call, const fs::path&) {
            return call == platform::FileCall::write ? ENOSPC : 0;
        });
        auto res = post(paper({{"type", type}}).dump());
        // The hook is cleared right after the request, so later file calls in the test and in
        // teardown run normally.
        platform::setFileFaultHook(nullptr);
        EXPECT_EQ(res.status, 500) << res.body;
        // A full disk gives status 500 with a hint to check disk space.
        EXPECT_NE(res.body.find("디스크 공간을 확인하세요"), std::string::npos) << res.body;
        EXPECT_TRUE(app.list().empty());
        EXPECT_TRUE(installed.empty());
        std::error_code ec;
        // `servers/` may have been created before the failing write. It must be empty or absent,
        // and `ec` keeps `is_empty` from throwing when it is missing.
        EXPECT_TRUE(fs::is_empty(data() / "servers", ec) || !fs::exists(data() / "servers"));
    }
}

// An import body names an existing folder and uses the custom type. The folder path contains a
// space and non-ASCII text to exercise path handling.
class Import : public Create {
protected:
    json request(const fs::path& folder, json extra = json::object()) {
        json body = {{"name", "가져온 서버"}, {"type", "custom"}, {"eula", true}, {"importDir", pathText(folder)}};
        body.update(extra);
        return body;
    }
    // Collects only the console lines of kind "sys", which hold the import message.
    std::vector<std::string> sysLines(const json& summary) {
        std::vector<std::string> out;
        for (const auto& line : app.get(summary["id"])->console().lines())
            if (line.k == "sys") out.push_back(line.s);
        return out;
    }
    fs::path folder = dir / "기존 서버";
};

TEST_F(Import, ForgeRunScriptFolderIsRegisteredInPlace) {
    // From a run script's java line, only the `@.../unix_args.txt` argument is kept as the launch.
    // `@user_jvm_args.txt` is dropped.
    test::writeFile(folder / "run.sh",
                    "#!/bin/sh\njava @user_jvm_args.txt @libraries/net/neoforged/neoforge/21.1.77/unix_args.txt "
                    "\"$@\"\n");
    test::writeFile(folder / "server.properties", "#Minecraft server properties\nserver-port=25570\nmotd=x\n");
    // The importDir wrapped in spaces, quotes and a trailing slash must resolve to the same folder
    // text that is stored.
    const json summary = created(request(folder, {{"importDir", "  \"" + pathText(folder) + "/\"  "},
                                                  {"mcVersion", "1.21.1"},
                                                  {"modLoader", "neoforge"},
                                                  {"javaMajor", 21}}));
    const ServerConfig cfg = config(summary);
    const std::vector<std::string> launch = {"@libraries/net/neoforged/neoforge/21.1.77/unix_args.txt"};
    EXPECT_EQ(cfg.launch, launch);
    EXPECT_EQ(cfg.dir, pathText(folder));
    EXPECT_TRUE(toPath(cfg.dir).is_absolute());
    // The port comes from the folder's own server.properties (25570), not from the default.
    EXPECT_EQ(cfg.port, 25570);
    EXPECT_EQ(cfg.modLoader, "neoforge");
    EXPECT_EQ(cfg.javaMajor, 21);
    // An imported folder counts as already installed: its status is stopped and no installation is
    // started.
    EXPECT_TRUE(cfg.installed);
    EXPECT_EQ(cfg.type, "custom");
    EXPECT_EQ(summary["status"], "stopped");
    EXPECT_EQ(summary["installed"], true);
    EXPECT_EQ(sysLines(summary),
              std::vector<std::string>{"기존 서버를 가져왔습니다: " + pathText(folder) + " (" + launch[0] + ")"});
    EXPECT_TRUE(installed.empty());
    // Used in place: nothing copied below servers/, nothing added to the folder.
    EXPECT_FALSE(fs::exists(data() / "servers"));
    EXPECT_FALSE(fs::exists(folder / "eula.txt"));
    EXPECT_EQ(registryFile()["servers"][0]["dir"], pathText(folder));
}

TEST_F(Import, JarIsGuessedOrNamedAndThePortComesFromTheFolder) {
    struct Case {
        std::string what;
        std::vector<std::pair<std::string, std::string>> files;
        json extra;
        std::vector<std::string> launch;  // empty: refused
        int port = 0;
    };
    const std::string jarError = "서버 jar 파일을 찾지 못했습니다. jar 파일 이름을 직접 입력해 주세요";
    // A Paper-named jar of 4000 bytes is chosen over a 30000-byte other jar. A named jar beats the
    // run script. When the folder's port is unreadable ("abc"), the requested 25580 is used.
    // "server-port = 25590 old" still yields 25590. A folder port of 0 gives 25565 even though
    // 25580 was requested. Installer jars and non-jar files are never picked.
    const std::vector<Case> cases = {
        {"paper jar beats a bigger backup jar",
         {{"paper-1.20.4.jar", std::string(4000, 'p')}, {"world-backup.jar", std::string(30000, 'w')}},
         json::object(),
         {"-jar", "paper-1.20.4.jar"},
         25565},
        {"a named jar wins over the run script",
         {{"run.sh", "java -jar other.jar\n"}, {"mine.jar", "j"}, {"server.properties", "server-port=abc\n"}},
         {{"importJar", "mine.jar"}, {"port", 25580}},
         {"-jar", "mine.jar"},
         25580},
        {"port with trailing text", {{"a.jar", "j"}, {"server.properties", "server-port = 25590 old\n"}},
         json::object(), {"-jar", "a.jar"}, 25590},
        {"port 0 becomes the default", {{"a.jar", "j"}, {"server.properties", "server-port=0\n"}},
         {{"port", 25580}}, {"-jar", "a.jar"}, 25565},
        {"no jar at all", {{"readme.txt", "x"}, {"forge-installer.jar", "x"}}, json::object(), {}},
        {"a named jar that is missing", {{"a.jar", "j"}}, {{"importJar", "b.jar"}}, {}},
        {"an empty folder", {}, json::object(), {}},
    };
    int n = 0;
    for (const auto& c : cases) {
        // Each case gets its own folder (f0, f1, …), so earlier cases leave nothing behind for
        // later ones.
        const fs::path f = dir / ("f" + std::to_string(n++));
        fs::create_directories(f);
        for (const auto& [name, text] : c.files) test::writeFile(f / name, text);
        // The count taken before the request proves that refused cases register nothing.
        const auto before = app.list().size();
        auto res = post(request(f, c.extra).dump());
        if (c.launch.empty()) {
            EXPECT_EQ(res.status, 400) << c.what;
            EXPECT_EQ(json::parse(res.body).value("error", ""), jarError) << c.what;
            EXPECT_EQ(app.list().size(), before) << c.what;
            continue;
        }
        ASSERT_EQ(res.status, 200) << c.what << ": " << res.body;
        const ServerConfig cfg = config(json::parse(res.body));
        EXPECT_EQ(cfg.launch, c.launch) << c.what;
        EXPECT_EQ(cfg.port, c.port) << c.what;
        EXPECT_EQ(cfg.javaMajor, 21) << c.what;  // no game version: the newest long-term line
    }
    EXPECT_TRUE(installed.empty());
}

TEST_F(Import, NamedJarMustBeAFileOfTheFolder) {
    const std::string outsideError =
        "서버 jar 파일은 가져올 폴더 안에 있어야 합니다. 폴더 안의 jar 파일 이름(예: server.jar)을 입력해 주세요";
    // Laid out here: a jar in the folder, one in a subfolder, one outside, a directory named like
    // a jar, and a symlink pointing outside.
    test::writeFile(folder / "server.jar", "j");
    test::writeFile(folder / "bin" / "inner.jar", "j");
    test::writeFile(dir / "outside.jar", "j");
    fs::create_directories(folder / "plugins.jar");
    fs::create_symlink(dir / "outside.jar", folder / "link.jar");
    struct Case {
        std::string jar;
        std::string error;  // empty: accepted
    } cases[] = {
        {"../outside.jar", outsideError},
        {"bin/../../outside.jar", outsideError},
        {pathText(dir / "outside.jar"), outsideError},
        {pathText(folder / "server.jar"), outsideError},
        {"link.jar", outsideError},
        {"plugins.jar", "서버 jar 파일을 찾지 못했습니다. jar 파일 이름을 직접 입력해 주세요"},
        {"bin/inner.jar", ""},
        {"./server.jar", ""},
    };
    for (const auto& c : cases) {
        auto res = post(request(folder, {{"importJar", c.jar}}).dump());
        if (!c.error.empty()) {
            EXPECT_EQ(res.status, 400) << c.jar;
            EXPECT_EQ(json::parse(res.body).value("error", ""), c.error) << c.jar;
            continue;
        }
        ASSERT_EQ(res.status, 200) << c.jar << ": " << res.body;
        EXPECT_EQ(config(json::parse(res.body)).launch, (std::vector<std::string>{"-jar", c.jar}));
    }
    // The same folder is imported twice, once for each accepted case, and both are registered.
    EXPECT_EQ(app.list().size(), 2u);
}

}  // namespace
}  // namespace bv
