// Settings and server.properties of one server, through HTTP against the program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Writes the registry with three servers before the program starts: j (paper, with memory, loader,
// Java and eula values), be (bedrock, port 19132), and imp (custom, whose dir is the imported
// folder). Only j gets a server.properties file; be gets an empty folder.
class ServerRoutes : public ::testing::Test {
protected:
    ServerRoutes() {
        test::writeFile(
            dir / "data" / "manager.json",
            test::registryFile({test::serverRecord("j", "paper",
                                                   {{"minRam", 2048}, {"maxRam", 4096}, {"loaderVersion", "x"},
                                                    {"javaMajor", 21}, {"eula", false}}),
                                test::serverRecord("be", "bedrock", {{"port", 19132}}),
                                test::serverRecord("imp", "custom", {{"dir", (dir / "imported").string()}})})
                .dump());
        test::writeFile(props("j"), "#Minecraft server properties\nmotd=hello\nserver-port=25565\n");
        fs::create_directories(dir / "data" / "servers" / "be");
        // Started last, so the program reads the files written above at its start.
        app.emplace(dir / "data");
    }
    fs::path props(const std::string& id) const { return dir / "data" / "servers" / id / "server.properties"; }
    // PUTs a config body to one server, requires 200, and returns the parsed server detail.
    json config(const std::string& id, const std::string& body) {
        auto r = app->put("/api/servers/" + id + "/config", body);
        EXPECT_EQ(r->status, 200) << r->body;
        return json::parse(r->body);
    }

    test::TempDir dir;
    // Kept in an optional so the process starts only after the constructor has written its files.
    std::optional<test::AppProcess> app;
};

// The cases share one server, so each starts from the previous result. A maxRam of 1024, below min
// 2048, pulls minRam down to 1024. Then 511/255 is refused, 4096.9 is truncated to 4096, minRam
// 8192 is capped at maxRam 4096, and the string "2048" is ignored. Blank names fall back to "서버
// j", and wrongly typed autoStart and kestrelFlags are not stored.
TEST_F(ServerRoutes, ConfigRulesForMemoryJavaVersionAndLaunch) {
    struct Case {
        const char* body;
        const char* key;
        json expected;
    };
    // Applied one after another to server j (min 2048, max 4096).
    const Case cases[] = {
        {R"({"maxRam": 1024})", "minRam", 1024},
        {R"({"maxRam": 1024})", "maxRam", 1024},
        {R"({"maxRam": 511, "minRam": 255})", "maxRam", 1024},
        {R"({"maxRam": 4096.9})", "maxRam", 4096},
        {R"({"minRam": 8192})", "minRam", 4096},
        {R"({"minRam": "2048"})", "minRam", 4096},
        {R"({"javaPath": "  \"/opt/java 21/bin/java\"  "})", "javaPath", "/opt/java 21/bin/java"},
        {R"({"mcVersion": "1.21.4"})", "loaderVersion", "x"},
        {R"({"mcVersion": "1.21.4"})", "javaMajor", 21},
        {R"({"javaMajor": 17, "mcVersion": "1.20.1"})", "javaMajor", nullptr},  // omitted: 0
        {R"({"mcVersion": "1.20.1"})", "loaderVersion", nullptr},
        {R"({"launchJar": "x.jar"})", "launch", nullptr},
        {R"({"name": "   "})", "name", "서버 j"},
        {R"({"name": " 새 이름 ", "autoStart": "yes", "kestrelFlags": true})", "name", "새 이름"},
        {R"({"autoStart": "yes"})", "autoStart", nullptr},
        {R"({"kestrelFlags": 1})", "kestrelFlags", nullptr},
    };
    for (const auto& c : cases) {
        const json detail = config("j", c.body);
        const json& cfg = detail["config"];
        if (c.expected.is_null())
            EXPECT_FALSE(cfg.contains(c.key)) << c.body << " → " << cfg.dump();
        else
            EXPECT_EQ(cfg[c.key], c.expected) << c.body << " → " << cfg.dump();
        // Every reply carries the summary and the launch arguments, and these always end in nogui.
        EXPECT_EQ(detail["summary"]["id"], "j");
        EXPECT_EQ(detail["javaArgs"].back(), "nogui");
    }
    // The trimmed name reaches manager.json. A body that is not a JSON object is refused with 400.
    const json saved = json::parse(test::readFile(dir / "data" / "manager.json"));
    EXPECT_EQ(saved["servers"][0]["name"], "새 이름");
    EXPECT_EQ(app->put("/api/servers/j/config", "[1]")->status, 400);
}

// Ports 70000 and 0 leave the file byte for byte unchanged, and eula false writes no eula.txt. A
// valid port then rewrites only the server-port line, keeping the header and motd.
TEST_F(ServerRoutes, PortAndEulaFollowUps) {
    config("j", R"({"port": 70000})");
    config("j", R"({"port": 0})");
    EXPECT_EQ(test::readFile(props("j")), "#Minecraft server properties\nmotd=hello\nserver-port=25565\n");
    EXPECT_FALSE(fs::exists(dir / "data" / "servers" / "j" / "eula.txt"));
    const json detail = config("j", R"({"port": 25570, "eula": true})");
    EXPECT_EQ(detail["summary"]["port"], 25570);
    EXPECT_EQ(test::readFile(props("j")), "#Minecraft server properties\nmotd=hello\nserver-port=25570\n");
    const std::string eula = test::readFile(dir / "data" / "servers" / "j" / "eula.txt");
    EXPECT_TRUE(eula.starts_with("#By changing the setting below to TRUE you are indicating your agreement to our EULA (https://"));
    EXPECT_TRUE(eula.ends_with("\neula=true\n"));

    // Bedrock: the plain form, with the IPv6 port one above.
    config("be", R"({"port": 19200})");
    // The file is created, since be had none, holding just the two keys: port 19200 and its IPv6
    // port 19201. No eula.txt is ever written for bedrock.
    EXPECT_EQ(test::readFile(props("be")), "server-port=19200\nserver-portv6=19201\n");
    EXPECT_FALSE(fs::exists(dir / "data" / "servers" / "be" / "eula.txt"));
}

// Only the custom server accepts launchJar, stored as ["-jar", jar], and modLoader, which adds
// mods to its addons. Paper server j ignores modLoader.
TEST_F(ServerRoutes, ImportedServerTakesLaunchJarAndModLoader) {
    const json detail = config("imp", R"({"launchJar": "forge.jar", "modLoader": "fabric"})");
    EXPECT_EQ(detail["config"]["launch"], json({"-jar", "forge.jar"}));
    EXPECT_EQ(detail["summary"]["addons"], json({"plugins", "mods"}));
    EXPECT_EQ(detail["summary"]["typeName"], "직접 추가");
    EXPECT_EQ(config("j", R"({"modLoader": "fabric"})")["config"].contains("modLoader"), false);
}

// A missing file reads as empty keys and values with missing true.
TEST_F(ServerRoutes, PropertiesReadAndEdit) {
    auto missing = app->get("/api/servers/be/properties");
    EXPECT_EQ(missing->body, "{\"keys\":[],\"missing\":true,\"values\":{}}\n");

    // Traced: "one\ntwo\r\nthree" is stored as one\ntwo three, with a lone LF written as an
    // escaped \n and CRLF becoming a space. The key with a line break is dropped, " pvp " is
    // trimmed and appended after existing keys, and server-port also updates the config port.
    auto put = app->put("/api/servers/j/properties",
                        R"({"values": {"motd": "one\ntwo\r\nthree", "bad\nkey": "x", " pvp ": "false", "server-port": "25580"}})");
    ASSERT_EQ(put->status, 200) << put->body;
    EXPECT_EQ(put->body, "{\"ok\":true,\"restartNeeded\":false}\n");
    EXPECT_EQ(test::readFile(props("j")),
              "#Minecraft server properties\nmotd=one\\ntwo three\nserver-port=25580\npvp=false\n");
    // Reading back unescapes \n, and keys keep their file order.
    const json got = json::parse(app->get("/api/servers/j/properties")->body);
    EXPECT_EQ(got["keys"], json({"motd", "server-port", "pvp"}));
    EXPECT_EQ(got["values"]["motd"], "one\ntwo three");
    EXPECT_EQ(got["missing"], false);
    const json detail = json::parse(app->get("/api/servers/j")->body);
    EXPECT_EQ(detail["config"]["port"], 25580);

    // Non-string values are refused.
    EXPECT_EQ(app->put("/api/servers/j/properties", R"({"values": {"a": 1}})")->status, 400);
    // Bedrock keeps no line break in the motd.
    ASSERT_EQ(app->put("/api/servers/be/properties", R"({"values": {"motd": "a\nb"}})")->status, 200);
    EXPECT_EQ(test::readFile(props("be")), "motd=a b\n");
}

}  // namespace
}  // namespace bv
