// The worlds routes of the real program over HTTP: the list, the operations,
// icons, and uploads of archives and folders, whole and cut off half-way.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/raw_http.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// The real program is started on a data folder holding one registered server g, whose world folder
// has a one-byte level.dat that is not valid NBT and an icon.
class WorldRoutes : public ::testing::Test {
protected:
    WorldRoutes() {
        test::writeFile(data() / "manager.json", test::registryFile({test::serverRecord("g")}).dump());
        test::writeFile(serverDir() / "server.properties", "motd=hi\n");
        test::writeFile(serverDir() / "world" / "level.dat", "x");
        test::writeFile(serverDir() / "world" / "icon.png", "PNGDATA");
        // HOME is pointed inside the temporary folder, so the reported savesDir is built from it
        // and the user's real home is not used.
        app.emplace(data(), std::vector<std::string>{}, true,
                    std::map<std::string, std::string>{{"HOME", (dir / "home").string()}});
    }
    fs::path data() const { return dir / "data"; }
    fs::path serverDir() const { return data() / "servers" / "g"; }
    json list() { return json::parse(app->get("/api/servers/g/worlds")->body); }
    httplib::Result op(const std::string& name, const json& body) {
        return app->post("/api/servers/g/worlds/" + name, body.dump());
    }
    httplib::Result upload(const std::string& route, const httplib::MultipartFormDataItems& items) {
        return app->client().Post("/api/servers/g/" + route, items);
    }
    // The error_code overloads make a missing cache folder give an empty result instead of
    // throwing; only entries starting with world- or import- count as leftovers.
    std::vector<fs::path> cacheLeftovers() {
        std::vector<fs::path> found;
        std::error_code ec;
        for (fs::directory_iterator it(data() / "cache", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().filename().string().starts_with("world-") ||
                it->path().filename().string().starts_with("import-"))
                found.push_back(it->path());
        return found;
    }

    test::TempDir dir;
    std::optional<test::AppProcess> app;
};

TEST_F(WorldRoutes, ListAndOperations) {
    json got = list();
    EXPECT_EQ(got["active"], "world");
    EXPECT_EQ(got["running"], false);
    EXPECT_EQ(got["edition"], "java");
    EXPECT_EQ(got["mcVersion"], "1.21.4");
    // savesDir is derived from the HOME given at start-up, under .minecraft/saves.
    EXPECT_EQ(got["savesDir"], (dir / "home" / ".minecraft" / "saves").string());
    ASSERT_EQ(got["worlds"].size(), 1u);
    EXPECT_EQ(got["worlds"][0]["hasIcon"], true);

    auto copied = op("copy", {{"folder", "world"}});
    ASSERT_EQ(copied->status, 200) << copied->body;
    // The copy takes the default copy name and needs no restart, since the server is not running.
    EXPECT_EQ(json::parse(copied->body), (json{{"ok", true}, {"restartNeeded", false}, {"folder", "world_복사본"}}));
    // After switching the active world to the copy, the old world is no longer active and can be
    // deleted.
    ASSERT_EQ(op("activate", {{"folder", "world_복사본"}})->status, 200);
    EXPECT_EQ(list()["active"], "world_복사본");
    ASSERT_EQ(op("delete", {{"folder", "world"}})->status, 200);
    EXPECT_FALSE(fs::exists(serverDir() / "world"));
    auto created = op("create", {{"newName", "새 세상"}, {"seed", "1"}, {"type", "flat"}});
    ASSERT_EQ(created->status, 200) << created->body;
    got = list();
    // The created world is active but its folder does not exist yet, so it is listed first with
    // missing true and every read value at zero or empty.
    EXPECT_EQ(got["worlds"][0], (json{{"folder", "새 세상"}, {"name", ""}, {"version", ""}, {"dataVersion", 0},
                                      {"lastPlayed", 0}, {"seed", ""}, {"size", 0}, {"active", true},
                                      {"hasIcon", false}, {"extra", json::array()}, {"missing", true}}));

    struct Case { std::string op; json body; int status; std::string error; };
    // An unknown operation and a refused delete or rename answer 400, while a folder that cannot
    // be found answers 404; each body carries the message under error.
    const Case cases[] = {
        {"explode", json::object(), 400, "알 수 없는 동작"},
        {"delete", {{"folder", "새 세상"}}, 400, "지금 사용 중인 월드는 지울 수 없습니다. 다른 월드를 먼저 사용하도록 바꿔 주세요"},
        {"rename", {{"folder", "world_복사본"}, {"newName", "NUL.txt"}}, 400, "Windows에서 쓸 수 없는 이름입니다"},
        {"activate", {{"folder", "ghost"}}, 404, "월드를 찾을 수 없습니다"},
    };
    for (const auto& c : cases) {
        auto answer = op(c.op, c.body);
        EXPECT_EQ(answer->status, c.status) << c.op;
        EXPECT_EQ(json::parse(answer->body)["error"], c.error) << c.op;
    }
    // A body that is not JSON is refused with 400 before any operation runs.
    EXPECT_EQ(app->post("/api/servers/g/worlds/copy", "not json")->status, 400);
}

TEST_F(WorldRoutes, IconsAnswerTheFileOrPlainNotFound) {
    auto icon = app->get("/api/servers/g/worlds-icon?folder=world");
    ASSERT_EQ(icon->status, 200);
    EXPECT_EQ(icon->body, "PNGDATA");
    EXPECT_EQ(icon->get_header_value("Cache-Control"), "no-cache");
    // An encoded ../ path, an unknown folder, no query at all and a reserved device name each get
    // the same plain-text 404 body, so a failure gives away nothing about which check refused it.
    for (const char* bad : {"?folder=..%2Fg", "?folder=ghost", "", "?folder=CON"}) {
        auto missing = app->get(std::string("/api/servers/g/worlds-icon") + bad);
        EXPECT_EQ(missing->status, 404) << bad;
        EXPECT_EQ(missing->body, "404 page not found\n");
    }
    EXPECT_EQ(app->get("/api/saves/icon?folder=..")->status, 404);
}

TEST_F(WorldRoutes, ArchiveAndFolderUploads) {
    test::writeZip(dir / "up.zip", {test::fileItem("Island/level.dat", "x"), test::fileItem("Island/region/r", "r")});
    const std::string zipBytes = test::readFile(dir / "up.zip");
    // The upload's file name carries a Windows path; the world folder is named after the archive's
    // top folder, Island, not after the file name.
    auto answer = upload("worlds-upload", {{"file", zipBytes, "C:\\Users\\me\\up.zip", "application/zip"}});
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(json::parse(answer->body)["folder"], "Island");
    EXPECT_EQ(test::readFile(serverDir() / "Island" / "region" / "r"), "r");

    // The bytes are the same zip, but a .rar name is refused, so the file name's extension decides
    // whether an upload is accepted.
    answer = upload("worlds-upload", {{"file", zipBytes, "world.rar", ""}});
    EXPECT_EQ(json::parse(answer->body)["error"], "월드는 폴더나 .zip, .mcworld 파일로 넣어 주세요");
    answer = upload("worlds-upload", {{"note", "text only", "", ""}});
    EXPECT_EQ(json::parse(answer->body)["error"], "파일이 없습니다");

    // Each file part goes with the path part before it; the ../ prefix is dropped so the file
    // lands inside Farm, and a file with no path before it is not written.
    answer = upload("worlds-upload-folder", {{"path", "Farm/level.dat", "", ""},
                                             {"file", "x", "level.dat", ""},
                                             {"path", "../Farm/region/r.0.0.mca", "", ""},
                                             {"file", "mca", "r.0.0.mca", ""},
                                             {"file", "no path before me", "stray", ""}});
    ASSERT_EQ(answer->status, 200) << answer->body;
    EXPECT_EQ(json::parse(answer->body)["folder"], "Farm");
    EXPECT_EQ(test::readFile(serverDir() / "Farm" / "region" / "r.0.0.mca"), "mca");
    EXPECT_FALSE(fs::exists(serverDir() / "Farm" / "stray"));

    // A path with a drive letter yields no usable file, so the upload fails with 400, and no
    // temporary entries may be left in the cache.
    answer = upload("worlds-upload-folder", {{"path", "C:/w/level.dat", "", ""}, {"file", "x", "level.dat", ""}});
    EXPECT_EQ(answer->status, 400);
    EXPECT_EQ(json::parse(answer->body)["error"], "받은 파일이 없습니다");
    EXPECT_TRUE(cacheLeftovers().empty());
}

// A client that goes away in the middle of its upload: no temporary file, no
// half world, and the server free for the next upload.
TEST_F(WorldRoutes, AnUploadCutOffHalfWayLeavesNothingBehind) {
    // Each route gets a fresh raw connection that promises 100000000 bytes, sends about 200 KB of
    // one file and then hangs up; the folder route also needs a path part before the file.
    for (const std::string route : {"worlds-upload", "worlds-upload-folder"}) {
        test::RawHttp raw(app->port());
        ASSERT_TRUE(raw.connected());
        const std::string head = "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"big.zip\"\r\n\r\n";
        std::string pathPart = "--b\r\nContent-Disposition: form-data; name=\"path\"\r\n\r\nBig/level.dat\r\n";
        const std::string start = (route == "worlds-upload" ? "" : pathPart) + head + std::string(200000, 'z');
        raw.send("POST /api/servers/g/" + route + " HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: " + app->token() +
                 "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000000\r\n\r\n" + start);
        // Reading for 300 ms gives the server time to start taking in the body before the
        // connection is closed.
        raw.readFor(300ms);
        raw.close();
        bool clean = false;
        // Clean-up happens on the server's own schedule, so the test polls for up to 5 seconds
        // until no temporary entries are left and the list still holds only the one world.
        for (int i = 0; i < 50 && !clean; ++i) {
            std::this_thread::sleep_for(100ms);
            clean = cacheLeftovers().empty() && list()["worlds"].size() == 1;
        }
        EXPECT_TRUE(clean) << route;
        EXPECT_FALSE(fs::exists(serverDir() / "Big"));
    }
    // A normal upload right after shows the cut-off uploads left the server ready to accept
    // another one.
    auto after = upload("worlds-upload-folder", {{"path", "Ok/level.dat", "", ""}, {"file", "x", "level.dat", ""}});
    EXPECT_EQ(after->status, 200) << after->body;
}

}  // namespace
}  // namespace bv
