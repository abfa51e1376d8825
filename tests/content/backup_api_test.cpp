// Backups through the real program over HTTP, with the fake game server
// running where the flush matters.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;

// Each test writes a registry and a server folder under a temporary data directory, starts the
// program on that directory with test::AppProcess, and drives it only through HTTP requests and
// the files it leaves behind.
class BackupApi : public ::testing::Test {
protected:
    fs::path data() const { return dir / "data"; }
    fs::path serverDir() const { return data() / "servers/g"; }
    fs::path backups() const { return data() / "backups/g"; }
    // Registers a single paper server "g", with `extra` passed on to its record, and gives it two
    // worlds, a 100,000-byte region file, a session.lock and a plugin jar. The world-backup test
    // relies on these to show that session.lock and plugins stay out of a world archive.
    void writeServer(json extra = json::object()) {
        test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("g", "paper", extra)}).dump());
        test::writeFile(serverDir() / "server.properties", "server-port=25565\n");
        test::writeFile(serverDir() / "world/level.dat", "overworld v1");
        test::writeFile(serverDir() / "world/region/r.0.0.mca", std::string(100'000, 'r'));
        test::writeFile(serverDir() / "world/session.lock", "lock");
        test::writeFile(serverDir() / "world_nether/DIM-1/region/r.0.0.mca", "nether v1");
        test::writeFile(serverDir() / "plugins/p.jar", "jar");
    }
    // Parses the answer body as JSON; nlohmann's parse throws if the body is not JSON.
    static json body(const httplib::Result& r) { return json::parse(r->body); }
    json list(const test::AppProcess& app) { return body(app.get("/api/servers/g/backups")); }
    // The backup list once it holds `count` entries and the server is no longer busy.
    json waitForBackups(const test::AppProcess& app, std::size_t count) {
        // Polls up to 400 times at 50 ms, about 20 seconds. The list must reach `count` and the
        // server summary must report an empty busy field, where an absent field also counts as
        // empty through value's default, so an archive still being written is not returned as
        // finished.
        for (int i = 0; i < 400; ++i) {
            json got = list(app);
            const bool idle = body(app.get("/api/servers/g"))["summary"].value("busy", "") == "";
            if (got["backups"].size() >= count && idle) return got;
            std::this_thread::sleep_for(50ms);
        }
        // On timeout the failure is recorded but the current list is still returned, so the
        // caller's own checks show what was there.
        ADD_FAILURE() << "no backup appeared";
        return list(app);
    }
    std::string unzipList(const fs::path& zip) {
        // unzip -Z1 prints one entry name per line, and the tests search that text for paths.
        return test::runProgram("/usr/bin/unzip", {"-Z1", zip.string()}).output;
    }
    test::TempDir dir;
};

TEST_F(BackupApi, AWorldBackupOfARunningServerFlushesInOrderAndHoldsTheWorld) {
    // fakeGameServerMissing returns an empty string when the fake server can run; any other text
    // becomes the skip reason.
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    // The server is launched as the fake game server jar on a port taken from unusedPort, so the
    // console really answers the save commands sent around a backup.
    writeServer({{"launch", {"-jar", BV_FAKE_GAME_SERVER_JAR}},
                 {"javaPath", "java"},
                 {"javaMajor", 17},
                 {"port", test::unusedPort()},
                 {"minRam", 64},
                 {"maxRam", 256}});
    test::AppProcess app(data());
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    ASSERT_TRUE(app.waitStatus("g", "running"));

    // An empty world name with full set to false asks for a world backup. The list then reports
    // kind "world" and both world folders, world and world_nether.
    const auto started = app.post("/api/servers/g/backups/create", R"({"world":"","full":false})");
    ASSERT_EQ(started->status, 200) << started->body;
    const json got = waitForBackups(app, 1);
    ASSERT_EQ(got["backups"].size(), 1u);
    const std::string file = got["backups"][0]["file"];
    EXPECT_TRUE(file.starts_with("world_")) << file;
    EXPECT_EQ(got["backups"][0]["kind"], "world");
    EXPECT_EQ(got["worlds"], json({"world", "world_nether"}));

    // The console stream is read only after the backup has finished, and the check waits up to 10
    // s for the last of the three lines. Their offsets in the text must rise in this order: saving
    // off, then the save, then saving on.
    test::EventStreamReader stream(app.port(), "/api/servers/g/console?t=" + app.token());
    ASSERT_TRUE(stream.waitFor("Automatic saving is now enabled", 10s)) << stream.text();
    const std::string console = stream.text();
    const auto off = console.find("Automatic saving is now disabled");
    const auto saved = console.find("Saved the game");
    const auto on = console.find("Automatic saving is now enabled");
    ASSERT_NE(off, std::string::npos) << console;
    ASSERT_NE(saved, std::string::npos) << console;
    ASSERT_NE(on, std::string::npos) << console;
    EXPECT_LT(off, saved);
    EXPECT_LT(saved, on);

    const fs::path zip = backups() / file;
    // unzip -tq tests every entry and exits with 0 only when the archive is whole.
    EXPECT_EQ(test::runProgram("/usr/bin/unzip", {"-tq", zip.string()}).code, 0);
    const std::string names = unzipList(zip);
    EXPECT_NE(names.find("world/level.dat"), std::string::npos) << names;
    EXPECT_NE(names.find("world_nether/DIM-1/region/r.0.0.mca"), std::string::npos) << names;
    // Neither the lock file nor the plugins folder may be among the entry names.
    EXPECT_EQ(names.find("session.lock"), std::string::npos) << names;
    EXPECT_EQ(names.find("plugins"), std::string::npos) << names;
}

TEST_F(BackupApi, RestoreBringsBackTheWorldAndKeepsASafetyCopy) {
    writeServer();
    // A region file last written long ago gets that time back.
    const auto oldTime = std::chrono::file_clock::from_sys(std::chrono::sys_days{std::chrono::year{2021} / 3 / 4} + 5h +
                                                           6min + 8s);
    fs::last_write_time(serverDir() / "world/region/r.0.0.mca", oldTime);
    test::AppProcess app(data());
    ASSERT_EQ(app.post("/api/servers/g/backups/create", R"({"world":"","full":false})")->status, 200);
    const std::string file = waitForBackups(app, 1)["backups"][0]["file"];

    // These changes come after the backup. The restore must replace the world folder as a whole,
    // so added.txt disappears instead of outliving it.
    test::writeFile(serverDir() / "world/level.dat", "overworld v2");
    test::writeFile(serverDir() / "world/added.txt", "new");
    const auto restored = app.post("/api/servers/g/backups/restore", json{{"file", file}}.dump());
    ASSERT_EQ(restored->status, 200) << restored->body;
    EXPECT_EQ(test::readFile(serverDir() / "world/level.dat"), "overworld v1");
    EXPECT_FALSE(fs::exists(serverDir() / "world/added.txt"));
    EXPECT_EQ(test::readFile(serverDir() / "world_nether/DIM-1/region/r.0.0.mca"), "nether v1");
    const auto restoredTime = fs::last_write_time(serverDir() / "world/region/r.0.0.mca");
    // Zip entries keep modification times in two-second steps, hence the 2 s tolerance.
    EXPECT_LE(std::chrono::abs(restoredTime - oldTime), 2s) << "the restored region file has a new modification time";
    const json after = list(app);
    ASSERT_EQ(after["backups"].size(), 2u);  // the safety copy of v2 beside the original
    // A successful restore leaves no ".before-restore-" folder behind in the server directory.
    for (const auto& entry : fs::directory_iterator(serverDir()))
        EXPECT_EQ(entry.path().filename().string().find(".before-restore-"), std::string::npos);
}

// A backup whose extraction fails half-way leaves the current world exactly
// as it was, and the answer says what happened.
TEST_F(BackupApi, AFailedRestoreLeavesTheWorldByteForByte) {
    writeServer();
    // An entry that climbs out of the worlds root, after a good one.
    const fs::path src = dir / "evil";
    test::writeFile(src / "world/level.dat", "evil");
    fs::create_directories(backups());
    // Python's zipfile stores entry names as given, so the second entry keeps its ".." parts.
    // Naming the archive world_… makes it look like an ordinary world backup in the backups
    // folder.
    const auto made = test::runProgram("/usr/bin/python3",
                                       {"-c",
                                        "import zipfile,sys\n"
                                        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
                                        "z.writestr('world/level.dat','evil')\n"
                                        "z.writestr('world/../../escape.txt','x')\n"
                                        "z.close()\n",
                                        (backups() / "world_20200101-000000.zip").string()});
    ASSERT_EQ(made.code, 0) << made.output;
    test::AppProcess app(data());
    const auto restored =
        app.post("/api/servers/g/backups/restore", R"({"file":"world_20200101-000000.zip"})");
    // The answer is 400, and its error text starts with the fixed restore-failure prefix.
    EXPECT_EQ(restored->status, 400) << restored->body;
    EXPECT_TRUE(body(restored)["error"].get<std::string>().starts_with("복원 실패: ")) << restored->body;
    // Every original file, session.lock included, must still hold its old bytes, and nothing may
    // be written outside the worlds root.
    EXPECT_EQ(test::readFile(serverDir() / "world/level.dat"), "overworld v1");
    EXPECT_EQ(test::readFile(serverDir() / "world/region/r.0.0.mca"), std::string(100'000, 'r'));
    EXPECT_EQ(test::readFile(serverDir() / "world/session.lock"), "lock");
    EXPECT_FALSE(fs::exists(data() / "escape.txt"));
    for (const auto& entry : fs::directory_iterator(serverDir()))
        EXPECT_EQ(entry.path().filename().string().find(".before-restore-"), std::string::npos);

    // A file that only calls itself a zip is refused the same way.
    test::writeFile(backups() / "world_20200102-000000.zip", "this is not an archive\n");
    const auto notZip = app.post("/api/servers/g/backups/restore", R"({"file":"world_20200102-000000.zip"})");
    EXPECT_EQ(notZip->status, 400) << notZip->body;
    // For a file that is not an archive, the test only requires some error text.
    EXPECT_FALSE(body(notZip)["error"].get<std::string>().empty());
    EXPECT_EQ(test::readFile(serverDir() / "world/level.dat"), "overworld v1");
    EXPECT_EQ(test::readFile(serverDir() / "world/region/r.0.0.mca"), std::string(100'000, 'r'));
}

TEST_F(BackupApi, AFullBackupRestoresTheFolderAndItsRecord) {
    writeServer();
    test::AppProcess app(data());
    // full set to true backs up the whole server folder: the name starts with server-full_ and the
    // kind is "server".
    ASSERT_EQ(app.post("/api/servers/g/backups/create", R"({"full":true})")->status, 200);
    const json got = waitForBackups(app, 1);
    const std::string file = got["backups"][0]["file"];
    EXPECT_TRUE(file.starts_with("server-full_")) << file;
    EXPECT_EQ(got["backups"][0]["kind"], "server");
    const std::string names = unzipList(backups() / file);
    // The server's record travels as the first entry, .rovo-server.json, ahead of the folder's
    // files.
    EXPECT_TRUE(names.starts_with(".rovo-server.json\n")) << names;
    EXPECT_NE(names.find("plugins/p.jar"), std::string::npos) << names;

    // Damage after the backup: the plugins folder is removed and the port in server.properties is
    // changed.
    fs::remove_all(serverDir() / "plugins");
    test::writeFile(serverDir() / "server.properties", "server-port=25570\n");
    const auto restored = app.post("/api/servers/g/backups/restore", json{{"file", file}}.dump());
    ASSERT_EQ(restored->status, 200) << restored->body;
    EXPECT_EQ(test::readFile(serverDir() / "plugins/p.jar"), "jar");
    // The record entry is used during the restore but is not left in the server folder.
    EXPECT_FALSE(fs::exists(serverDir() / ".rovo-server.json"));
    // The configured port reads 25565 again, although server.properties said 25570 just before the
    // restore.
    EXPECT_EQ(body(app.get("/api/servers/g"))["config"]["port"], 25565);
}

TEST_F(BackupApi, RefusalsSayWhatToDo) {
    // A server whose folder is empty has neither a world nor any files, so both kinds of create
    // are refused.
    test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("g")}).dump());
    fs::create_directories(serverDir());
    test::AppProcess app(data());
    // Each case gives the operation, the request body, the expected status and the exact error
    // text.
    const std::vector<std::tuple<std::string, std::string, int, std::string>> cases = {
        {"create", R"({"world":"","full":false})", 400, "백업할 월드가 아직 없습니다 (서버를 한 번 실행해야 월드가 생깁니다)"},
        {"create", R"({"full":true})", 400, "백업할 서버 파일이 없습니다"},
        {"delete", R"({"file":"../manager.json"})", 400, "잘못된 파일"},
        {"restore", R"({"file":"nothing.zip"})", 400, "백업 파일이 없습니다"},
        {"restore", R"({"file":"a/b.zip"})", 400, "백업 파일이 없습니다"},  // reduced to b.zip
        {"restore", R"({"file":"a/"})", 400, "잘못된 파일"},
        {"create", R"({"world":"a:b"})", 400, "월드 이름에는 < > : \" / \\ | ? * 를 쓸 수 없습니다"},
    };
    for (const auto& [op, request, status, error] : cases) {
        // The trace names the failing case, because all the cases share one loop.
        SCOPED_TRACE(op + " " + request);
        const auto answer = app.post("/api/servers/g/backups/" + op, request);
        EXPECT_EQ(answer->status, status);
        EXPECT_EQ(body(answer)["error"], error);
    }
    // The "../manager.json" delete must not have reached the registry.
    EXPECT_TRUE(fs::exists(data() / "manager.json"));
}

}  // namespace
}  // namespace bv
