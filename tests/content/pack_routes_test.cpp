// Datapacks and the server resource pack through the real program over HTTP:
// uploads of every shape, switching, deleting and reloading on a running
// server; the resource pack from a link served on loopback (its SHA-1
// checked against coreutils' sha1sum) and from Modrinth.
#include <gtest/gtest.h>

#include <thread>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "tests/fakes/app_process.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_modrinth.h"
#include "tests/fakes/raw_http.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;
using test::fileItem;

// Writes the items as a zip inside a scratch TempDir and reads the file back, so callers get the
// whole archive as one byte string they can post in a form or serve over HTTP.
std::string zipBytes(const std::vector<test::ArchiveItem>& items) {
    test::TempDir dir;
    test::writeZip(dir / "x.zip", items);
    return test::readFile(dir / "x.zip");
}

// Builds pack.mcmeta text with pack_format 61. The description is parsed as JSON, so a caller can
// pass a quoted string or a text-component array. Text that is not valid JSON makes json::parse
// throw.
std::string datapackMeta(const std::string& description) {
    return json{{"pack", {{"pack_format", 61}, {"description", json::parse(description)}}}}.dump();
}

// A missing result is recorded as a test failure, but a null json is still returned so later
// checks fail rather than dereference an empty Result. A body that is not JSON makes json::parse
// throw.
json parsed(const httplib::Result& r) {
    EXPECT_TRUE(r);
    return r ? json::parse(r->body) : json();
}

// Each test gets a fresh data directory whose registry holds three servers: "g" with the default
// type, "v" as vanilla and "b" as bedrock. The program is started on that directory.
class PackRoutes : public ::testing::Test {
protected:
    PackRoutes() {
        // The registry has to exist before the program starts, because the process is launched on
        // this directory in the next step.
        test::writeFile(data() / "manager.json",
                        test::registryFile({test::serverRecord("g"), test::serverRecord("v", "vanilla"),
                                            test::serverRecord("b", "bedrock")})
                            .dump());
        // app is an optional so the process can be started here in the body, after manager.json is
        // written and after the earlier members are built.
        app.emplace(data());
    }
    fs::path data() const { return dir / "data"; }
    // Enabled datapacks sit in the "world" folder's datapacks directory, and switched-off ones sit
    // in the sibling datapacks-disabled directory.
    fs::path packsDir() const { return data() / "servers/g/world/datapacks"; }
    fs::path offDir() const { return data() / "servers/g/world/datapacks-disabled"; }
    json list() { return parsed(app->get("/api/servers/g/datapacks")); }
    // Walks server g's whole tree collecting ".part" files. The error_code overloads make a
    // missing directory or a failed step end the walk instead of throwing.
    std::vector<std::string> leftoverParts() const {
        std::vector<std::string> found;
        std::error_code ec;
        for (fs::recursive_directory_iterator it(data() / "servers/g", ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".part") found.push_back(it->path().string());
        return found;
    }

    test::TempDir dir;
    test::FakeModrinth mr;  // before the program starts, which reads its address once
    // Members are destroyed in reverse order, so the program process goes before the fake Modrinth
    // and the temporary directory.
    std::optional<test::AppProcess> app;
};

TEST_F(PackRoutes, UploadsKeepDatapacksAndRefuseEverythingElse) {
    // Opened before the upload so the console lines announcing each added pack are captured.
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());
    // The description mixes a colour code and two text parts. The list later expects "초록 설명":
    // "§a초록 " plus "설명" is joined and the "§a" is dropped.
    const std::string good = zipBytes({fileItem("pack.mcmeta", datapackMeta(R"([{"text":"§a초록 "},"설명"])")),
                                       fileItem("data/ns/function/hi.mcfunction", "say hi")});
    // The pack sits one folder down in MyPack. It is expected to be saved as an unpacked MyPack
    // folder, and readme.txt, which lies outside that folder, is not copied.
    const std::string nested = zipBytes({fileItem("MyPack/pack.mcmeta", datapackMeta(R"("안쪽 팩")")),
                                         fileItem("MyPack/data/ns/f.json", "{}"), fileItem("readme.txt", "x")});
    // A zip with both data and assets next to pack.mcmeta is still accepted as a datapack.
    const std::string both = zipBytes({fileItem("pack.mcmeta", datapackMeta(R"("둘 다")")), fileItem("data/a", "1"),
                                       fileItem("assets/b", "2")});
    // The form mixes a plain "note" field, which is ignored, with seven files. The cases are an
    // upper-case ".ZIP" extension, a resource pack, a zip nested in a zip, HTML named .zip, and a
    // .txt file.
    auto up = app->client().Post(
        "/api/servers/g/datapacks/upload",
        httplib::MultipartFormDataItems{
            {"note", "not a file", "", ""},
            {"files", good, "good.zip", "application/zip"},
            {"files", nested, "Nested.ZIP", "application/zip"},
            {"files", both, "both.zip", ""},
            {"files", zipBytes({fileItem("pack.mcmeta", "{}"), fileItem("assets/minecraft/x.png", "p")}), "rp.zip", ""},
            {"files", zipBytes({fileItem("inner/datapack.zip", "zip in a zip")}), "outer.zip", ""},
            {"files", "<html>", "page.zip", ""},
            {"files", "hello", "notes.txt", "text/plain"}});
    ASSERT_TRUE(up);
    ASSERT_EQ(up->status, 200) << up->body;
    // Saved names and errors keep the upload order. The nested pack is reported by its folder
    // name, and restartNeeded is false because server g is not running.
    EXPECT_EQ(json::parse(up->body), json::parse(R"({"saved":["good.zip","MyPack","both.zip"],"errors":[
        "rp.zip: 데이터팩이 아니라 리소스팩입니다. 리소스팩 쪽에서 적용해 주세요",
        "outer.zip: 안에 pack.mcmeta가 없어 데이터팩이 아닙니다. 압축을 한 번 풀어 그 안의 데이터팩 zip을 넣어 주세요",
        "page.zip: 올바른 zip 파일이 아닙니다",
        "notes.txt: 데이터팩은 .zip 파일로 넣어 주세요"],"restartNeeded":false})"));
    // good.zip was uploaded before MyPack, so once the MyPack line has arrived the good.zip line
    // is expected to be in the captured text already.
    EXPECT_TRUE(console.waitFor("데이터팩 추가: MyPack", 5s)) << console.text();
    EXPECT_NE(console.text().find("데이터팩 추가: good.zip"), std::string::npos);
    EXPECT_EQ(test::readFile(packsDir() / "good.zip"), good);
    EXPECT_EQ(test::readFile(packsDir() / "MyPack/data/ns/f.json"), "{}");
    EXPECT_FALSE(fs::exists(packsDir() / "MyPack/readme.txt"));
    EXPECT_FALSE(fs::exists(packsDir() / "rp.zip"));
    EXPECT_EQ(leftoverParts(), std::vector<std::string>{});

    const json got = list();
    EXPECT_EQ(got["world"], "world");
    EXPECT_EQ(got["running"], false);
    EXPECT_EQ(got["reload"], "minecraft:reload");  // Paper's own "reload" reloads plugins
    // Three packs are expected, in an order that matches a case-insensitive sort by name: both,
    // good, MyPack. A zip's name drops the ".zip" extension.
    ASSERT_EQ(got["packs"].size(), 3u) << got;
    EXPECT_EQ(got["packs"][0]["name"], "both");
    EXPECT_EQ(got["packs"][1]["name"], "good");
    EXPECT_EQ(got["packs"][1]["description"], "초록 설명");
    EXPECT_EQ(got["packs"][1]["folder"], false);
    EXPECT_EQ(got["packs"][1]["size"], good.size());
    EXPECT_EQ(got["packs"][2]["file"], "MyPack");
    EXPECT_EQ(got["packs"][2]["folder"], true);
    EXPECT_EQ(got["packs"][2]["description"], "안쪽 팩");
    // A folder pack's size is the sum of its files: the pack.mcmeta text plus the 2 bytes of "{}"
    // in f.json.
    EXPECT_EQ(got["packs"][2]["size"], datapackMeta(R"("안쪽 팩")").size() + 2);

    // A vanilla server is given the plain "reload" command.
    EXPECT_EQ(parsed(app->get("/api/servers/v/datapacks"))["reload"], "reload");
    // A bedrock server has no datapacks, so the route answers 400 with an explanation.
    auto bedrock = app->get("/api/servers/b/datapacks");
    EXPECT_EQ(bedrock->status, 400);
    EXPECT_EQ(parsed(bedrock)["error"], "베드락 서버는 데이터팩 대신 애드온을 씁니다");
}

TEST_F(PackRoutes, SwitchingMovesBetweenFoldersAndDeletingForgetsTheIndexEntry) {
    // The same file name exists in both folders with different contents, so listing and switching
    // have to cope with the duplicate.
    test::writeFile(packsDir() / "a.zip", zipBytes({fileItem("pack.mcmeta", datapackMeta(R"("새것")"))}));
    test::writeFile(offDir() / "a.zip", "an older copy");
    test::writeFile(packsDir() / "Folder/pack.mcmeta", datapackMeta(R"("폴더")"));
    test::writeFile(packsDir() / "NoMeta/readme.txt", "not a pack");
    // The index entry keyed by file name supplies the title and project id shown in the list in
    // place of the file name.
    test::writeFile(data() / "servers/g/.rovo-addons.json",
                    R"({"a.zip":{"projectId":"P1","versionId":"v1","title":"Zeta Pack","icon":"http://127.0.0.1:1/i.png","kind":"datapacks"}})");

    json got = list();
    ASSERT_EQ(got["packs"].size(), 3u) << got;  // a.zip listed from both folders, NoMeta not at all
    EXPECT_EQ(got["packs"][0]["file"], "Folder");
    EXPECT_EQ(got["packs"][1]["name"], "Zeta Pack");
    EXPECT_EQ(got["packs"][1]["projectId"], "P1");
    EXPECT_EQ(got["packs"][1]["enabled"], true);
    EXPECT_EQ(got["packs"][2]["enabled"], false);

    // Switching a.zip off moves the enabled copy into datapacks-disabled, replacing the older copy
    // stored there.
    auto off = app->post("/api/servers/g/datapacks/toggle", R"({"file":"a.zip","enabled":false})");
    EXPECT_EQ(parsed(off), json::parse(R"({"ok":true,"restartNeeded":false})"));
    EXPECT_FALSE(fs::exists(packsDir() / "a.zip"));
    EXPECT_NE(test::readFile(offDir() / "a.zip"), "an older copy");
    auto folderOff = app->post("/api/servers/g/datapacks/toggle", R"({"file":"Folder","enabled":false})");
    EXPECT_EQ(folderOff->status, 200);
    EXPECT_TRUE(fs::exists(offDir() / "Folder/pack.mcmeta"));
    // Enabling what is not switched off does nothing and succeeds.
    EXPECT_EQ(app->post("/api/servers/g/datapacks/toggle", R"({"file":"gone.zip","enabled":true})")->status, 200);
    // ".." is refused as a file name, so no request can reach outside the two pack folders.
    EXPECT_EQ(parsed(app->post("/api/servers/g/datapacks/toggle", R"({"file":"..","enabled":true})"))["error"],
              "잘못된 파일 이름입니다");
    // With the duplicate gone, only two entries remain, and both are switched off.
    got = list();
    EXPECT_EQ(got["packs"][0]["enabled"], false);
    EXPECT_EQ(got["packs"][1]["enabled"], false);

    EXPECT_EQ(app->post("/api/servers/g/datapacks/toggle", R"({"file":"Folder","enabled":true})")->status, 200);
    EXPECT_TRUE(fs::exists(packsDir() / "Folder/pack.mcmeta"));
    // a.zip is switched off at this point, yet deleting it still removes it and drops its index
    // entry, which leaves an empty object.
    auto deleted = app->post("/api/servers/g/datapacks/delete", R"({"file":"a.zip"})");
    EXPECT_EQ(parsed(deleted), json::parse(R"({"ok":true,"restartNeeded":false})"));
    EXPECT_FALSE(fs::exists(offDir() / "a.zip"));
    EXPECT_EQ(json::parse(test::readFile(data() / "servers/g/.rovo-addons.json")), json::object());
    // Deleting a folder pack removes the whole directory.
    EXPECT_EQ(app->post("/api/servers/g/datapacks/delete", R"({"file":"Folder"})")->status, 200);
    EXPECT_FALSE(fs::exists(packsDir() / "Folder"));
    EXPECT_EQ(list()["packs"], json::array());
}

// A Modrinth datapack lands in the active world and takes the place of a
// switched-off copy of the same file.
TEST_F(PackRoutes, ModrinthDatapacksGoToTheActiveWorld) {
    // level-name points the active world at "모험", so packs must go to that folder and not to
    // "world".
    test::writeFile(data() / "servers/g/server.properties", "level-name=모험\n");
    const fs::path world = data() / "servers/g/모험";
    // A switched-off file with the same name as the download, expected to be removed so the pack
    // is not listed twice.
    test::writeFile(world / "datapacks-disabled/dp-1.0.zip", "older, switched off");
    mr.addProject("DP", "Terralith");
    // A version whose only loader is "datapack", served by the fake Modrinth.
    mr.addVersion({.id = "dp-1", .projectId = "DP", .versionNumber = "1.0", .loaders = {"datapack"}, .files = {{"dp-1.0.zip"}}});
    auto installed = app->post("/api/servers/g/modrinth/install", R"({"kind":"datapacks","projectId":"DP"})");
    ASSERT_EQ(installed->status, 200) << installed->body;
    EXPECT_EQ(test::readFile(world / "datapacks/dp-1.0.zip"), mr.fileBody("dp-1"));
    EXPECT_FALSE(fs::exists(world / "datapacks-disabled/dp-1.0.zip"));
    const json got = list();
    EXPECT_EQ(got["world"], "모험");
    ASSERT_EQ(got["packs"].size(), 1u) << got;
    // The listed name comes from the project's title, not from the file name.
    EXPECT_EQ(got["packs"][0]["name"], "Terralith");
    EXPECT_EQ(got["packs"][0]["projectId"], "DP");
}

// A client that goes away half-way leaves no ".part" behind.
TEST_F(PackRoutes, AnUploadCutOffHalfWayLeavesNoPartFile) {
    {
        // A raw socket is used so the request can stop part-way through the body.
        test::RawHttp raw(app->port());
        ASSERT_TRUE(raw.connected());
        // The head of a file part, with no closing boundary after it.
        const std::string head = "--b\r\nContent-Disposition: form-data; name=\"files\"; filename=\"half.zip\"\r\n\r\n";
        // The request claims 100,000,000 bytes of body but sends only the part head and 200,000
        // bytes. The server is therefore still mid-body when the socket closes at the end of this
        // scope.
        raw.send("POST /api/servers/g/datapacks/upload HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: " + app->token() +
                 "\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: 100000000\r\n\r\n" + head +
                 std::string(200000, 'z'));
        // Gives the server time to start writing the part file before the client goes away.
        raw.readFor(300ms);
    }
    bool clean = false;
    // Cleanup may lag the disconnect, so this polls up to 50 times, 100 ms apart, about 5 seconds
    // in all.
    for (int i = 0; i < 50 && !clean; ++i) {
        std::this_thread::sleep_for(100ms);
        clean = leftoverParts().empty();
    }
    EXPECT_TRUE(clean) << leftoverParts().front();
    EXPECT_FALSE(fs::exists(packsDir() / "half.zip"));
    // A JSON body on the upload route is not a multipart form, so it is refused with 400.
    auto notForm = app->post("/api/servers/g/datapacks/upload", "{}");
    EXPECT_EQ(notForm->status, 400);
}

// A stored (uncompressed) zip written by hand, so its size on disk is the
// size of its contents.
std::string storedZip(const std::vector<std::pair<std::string, std::string>>& entries) {
    std::string out, central;
    // Both helpers write little-endian, as zip headers require.
    const auto put16 = [](std::string& s, unsigned v) { s.append({char(v & 0xff), char((v >> 8) & 0xff)}); };
    const auto put32 = [](std::string& s, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) s.push_back(char((v >> (8 * i)) & 0xff));
    };
    for (const auto& [name, content] : entries) {
        // The CRC32 of the entry's contents, computed with zlib and stored in both the local and
        // the central record.
        const auto crc = static_cast<std::uint32_t>(
            crc32(0, reinterpret_cast<const Bytef*>(content.data()), static_cast<uInt>(content.size())));
        // Where this entry's local header begins. The central record stores it so readers can find
        // the entry.
        const auto offset = static_cast<std::uint32_t>(out.size());
        // Local header. Compressed and uncompressed sizes are both content.size() because the data
        // is stored as is, and the name follows right after.
        put32(out, 0x04034b50), put16(out, 10), put16(out, 0), put16(out, 0), put16(out, 0), put16(out, 0x21);
        put32(out, crc), put32(out, content.size()), put32(out, content.size()), put16(out, name.size()), put16(out, 0);
        out += name;
        out += content;
        // The central-directory record for the same entry, built in a separate buffer and appended
        // after all entries.
        put32(central, 0x02014b50), put16(central, 20), put16(central, 10), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0x21), put32(central, crc), put32(central, content.size());
        put32(central, content.size()), put16(central, name.size()), put16(central, 0), put16(central, 0);
        put16(central, 0), put16(central, 0), put32(central, 0), put32(central, offset);
        central += name;
    }
    // The central directory begins where the last entry ends. Sizes and offsets are 32-bit, which
    // covers the 250 MiB case used below.
    const auto centralAt = static_cast<std::uint32_t>(out.size());
    out += central;
    // End record: the entry count (given twice), the central directory's size and its offset.
    put32(out, 0x06054b50), put16(out, 0), put16(out, 0), put16(out, entries.size()), put16(out, entries.size());
    put32(out, central.size()), put32(out, centralAt), put16(out, 0);
    return out;
}

// Adds a loopback HTTP server so resource-pack links can point at files the test controls.
class ResourcePackRoutes : public PackRoutes {
protected:
    fs::path props() const { return data() / "servers/g/server.properties"; }
    // Sets the link to a path on the loopback server and marks the pack as required.
    httplib::Result setLink(const std::string& path) {
        return app->post("/api/servers/g/resourcepack", json{{"url", files.url(path)}, {"required", true}}.dump());
    }
    test::FakeHttpServer files;
};

TEST_F(ResourcePackRoutes, ALinkIsDownloadedCheckedAndHashedLikeSha1sum) {
    // The existing motd line must survive, and the empty resource-pack line is to be filled in.
    test::writeFile(props(), "#Minecraft server properties\nmotd=hi\nresource-pack=\n");
    const std::string pack = zipBytes({fileItem("pack.mcmeta", R"({"pack":{"pack_format":46,"description":"rp"}})"),
                                       fileItem("assets/minecraft/textures/block/stone.png", "png bytes")});
    files.reply("/pack.zip", {.body = pack});
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());

    auto set = setLink("/pack.zip");
    ASSERT_EQ(set->status, 200) << set->body;
    // A pack set by link has no title because it did not come from Modrinth.
    const json state = parsed(set)["pack"];
    EXPECT_EQ(state["url"], files.url("/pack.zip"));
    EXPECT_EQ(state["required"], true);
    EXPECT_EQ(state["size"], pack.size());
    EXPECT_FALSE(state.contains("title"));
    test::TempDir copy;
    test::writeFile(copy / "pack.zip", pack);
    // sha1sum prints the 40 hex digits of the digest first, so the first 40 characters of its
    // output are the reference.
    const test::ProgramRun sum = test::runProgram("/usr/bin/sha1sum", {(copy / "pack.zip").string()});
    ASSERT_EQ(sum.code, 0) << sum.output;
    const std::string expected = sum.output.substr(0, 40);
    EXPECT_EQ(state["sha1"], expected);
    const std::string written = test::readFile(props());
    // The properties file gets the digest and the required flag, and unrelated keys such as motd
    // are kept.
    EXPECT_NE(written.find("resource-pack-sha1=" + expected + "\n"), std::string::npos) << written;
    EXPECT_NE(written.find("require-resource-pack=true\n"), std::string::npos) << written;
    EXPECT_NE(written.find("motd=hi\n"), std::string::npos) << written;
    EXPECT_TRUE(console.waitFor("서버 리소스팩 설정: " + files.url("/pack.zip"), 5s)) << console.text();
    // The downloaded copy, needed only to check and hash the pack, is not left in the cache.
    EXPECT_TRUE(fs::is_empty(data() / "cache"));

    // The switch alone keeps the pack.
    auto optional = app->post("/api/servers/g/resourcepack", R"({"required":false})");
    ASSERT_EQ(optional->status, 200) << optional->body;
    // Changing only the required flag keeps url, sha1 and size.
    EXPECT_EQ(parsed(optional)["pack"],
              json({{"url", files.url("/pack.zip")}, {"sha1", expected}, {"required", false}, {"size", pack.size()}}));
    EXPECT_EQ(parsed(app->get("/api/servers/g/resourcepack")),
              json({{"pack", parsed(optional)["pack"]}, {"running", false}, {"crossplay", false}}));

    // clear takes effect even with required:true: url and sha1 become empty, required becomes
    // false, and size is dropped.
    auto cleared = app->post("/api/servers/g/resourcepack", R"({"clear":true,"required":true})");
    EXPECT_EQ(parsed(cleared)["pack"], json({{"url", ""}, {"sha1", ""}, {"required", false}}));
    EXPECT_FALSE(fs::exists(data() / "servers/g/.rovo-resourcepack.json"));
    EXPECT_TRUE(console.waitFor("서버 리소스팩을 뺐습니다", 5s));
    // Asking for "required" with no pack set is refused.
    auto nothing = app->post("/api/servers/g/resourcepack", R"({"required":true})");
    EXPECT_EQ(nothing->status, 400);
    EXPECT_EQ(parsed(nothing)["error"], "먼저 리소스팩을 골라 주세요");

    EXPECT_EQ(parsed(app->get("/api/servers/b/resourcepack"))["error"], "베드락 서버는 애드온 탭에서 리소스 팩을 넣습니다");
    EXPECT_EQ(parsed(app->post("/api/servers/b/resourcepack", R"({"clear":true})"))["error"],
              "베드락 서버는 애드온 탭에서 리소스 팩을 넣습니다");
}

TEST_F(ResourcePackRoutes, WhatIsNoServerResourcePackLeavesThePropertiesAlone) {
    // The colon is escaped as in a properties file. The test later checks that these bytes are
    // left unchanged.
    const std::string before = "motd=hi\nresource-pack=https\\://example.org/old.zip\nresource-pack-sha1=abc\n";
    test::writeFile(props(), before);
    files.reply("/page", {.body = "<html>a web page</html>", .contentType = "text/html"});
    files.reply("/nested.zip", {.body = zipBytes({fileItem("Pack/pack.mcmeta", "{}"), fileItem("Pack/assets/a", "1")})});
    files.reply("/noassets.zip", {.body = zipBytes({fileItem("pack.mcmeta", "{}"), fileItem("data/a", "1")})});
    files.reply("/missing.zip", {.status = 404, .body = "no"});
    // Just over 250 MiB, stored, so the zip on disk is that large.
    files.reply("/huge.zip", {.body = storedZip({{"pack.mcmeta", "{}"}, {"assets/big.bin", std::string(262'144'000, '\0')}})});
    struct Case {
        std::string link, error;
    };
    const Case cases[] = {
        {files.url("/page"),
         "이 주소는 리소스팩 zip 파일을 바로 내려주지 않습니다. 웹페이지가 열리는 주소가 아니라, 누르면 바로 파일이 받아지는 주소를 넣어 주세요"},
        {files.url("/nested.zip"),
         "zip 맨 위에 pack.mcmeta가 없어 마인크래프트가 리소스팩으로 읽지 못합니다. pack.mcmeta와 assets 폴더가 zip 바로 안에 있도록 다시 압축해 주세요"},
        {files.url("/noassets.zip"), "이 파일에는 assets 폴더가 없어 리소스팩이 아닙니다"},
        {files.url("/huge.zip"), "파일이 250.0 MB라서 너무 큽니다. 서버 리소스팩은 250MB까지만 됩니다"},
        {"ftp://127.0.0.1/p.zip", "http:// 또는 https:// 로 시작하는 주소를 넣어 주세요"},
    };
    // Each bad link gets 400 with its own message.
    for (const auto& c : cases) {
        auto r = app->post("/api/servers/g/resourcepack", json{{"url", c.link}}.dump());
        EXPECT_EQ(r->status, 400) << c.link;
        EXPECT_EQ(parsed(r)["error"], c.error) << c.link;
    }
    // A 404 is reported with a fixed prefix followed by details that vary.
    auto missing = setLink("/missing.zip");
    EXPECT_EQ(missing->status, 400);
    EXPECT_TRUE(parsed(missing)["error"].get<std::string>().starts_with("이 주소에서 파일을 받지 못했습니다: ")) << missing->body;
    // After every failed attempt the properties file is still byte for byte what was written.
    EXPECT_EQ(test::readFile(props()), before);
    EXPECT_TRUE(fs::is_empty(data() / "cache"));
    // No busy state is left on the server after the failed downloads.
    EXPECT_EQ(parsed(app->get("/api/servers/g"))["summary"]["busy"], "");
}

TEST_F(ResourcePackRoutes, AModrinthPackIsRememberedUntilTheLinkIsEditedByHand) {
    mr.addProject("RP1", "Faithful", "https://cdn.example/icon.png");
    mr.addProject("HUGE", "Huge");
    // Mixed-case on purpose: the answer is expected to carry it in lower case.
    const std::string sha1 = "0123456789ABCDEF0123456789abcdef01234567";
    // Modrinth's files live on https addresses; nothing is fetched from them.
    const auto versionsOf = [](json list) {
        return [list](const httplib::Request& req, httplib::Response& res) {
            json answer = json::array();
            const json wanted = json::parse(req.get_param_value("game_versions"), nullptr, false);
            for (const auto& v : list)
                if (!req.has_param("game_versions") || wanted == v["game_versions"]) answer.push_back(v);
            EXPECT_EQ(req.get_param_value("loaders"), R"(["minecraft"])");
            res.set_content(answer.dump(), "application/json");
        };
    };
    const auto version = [&](const char* id, const char* project, const char* number, const char* type,
                             const char* game, std::int64_t size) {
        return json{{"id", id}, {"project_id", project}, {"version_number", number}, {"version_type", type},
                    {"game_versions", {game}}, {"loaders", {"minecraft"}},
                    {"files", json::array({{{"url", std::string("https://cdn.example/") + id + ".zip"},
                                            {"filename", std::string(id) + ".zip"}, {"primary", true}, {"size", size},
                                            {"hashes", {{"sha1", sha1}}}}})}};
    };
    // For 1.21.4 there is a beta 2.0 and a release 1.9. The release is expected to win even though
    // its number is lower.
    mr.http().handle("/v2/project/RP1/version", versionsOf(json::array({version("beta", "RP1", "2.0-beta", "beta", "1.21.4", 1000),
                                                            version("rel", "RP1", "1.9", "release", "1.21.4", 900),
                                                            version("old", "RP1", "1.0", "release", "1.20.1", 800)})));
    // 262,144,001 bytes is one byte over 250 MiB. It is refused from the listed size alone, before
    // anything is written.
    mr.http().handle("/v2/project/HUGE/version",
                     versionsOf(json::array({version("h", "HUGE", "1", "release", "1.21.4", 262'144'001)})));
    test::writeFile(props(), "motd=hi\n");
    test::EventStreamReader console(app->port(), "/api/servers/g/console?t=" + app->token());

    auto huge = app->post("/api/servers/g/resourcepack", R"({"projectId":"HUGE"})");
    EXPECT_EQ(huge->status, 400);
    EXPECT_EQ(parsed(huge)["error"], "이 리소스팩은 250.0 MB라서 서버 리소스팩(최대 250MB)으로 쓸 수 없습니다");
    EXPECT_EQ(test::readFile(props()), "motd=hi\n");
    EXPECT_FALSE(fs::exists(data() / "servers/g/.rovo-resourcepack.json"));

    auto set = app->post("/api/servers/g/resourcepack", R"({"projectId":"RP1","required":true})");
    ASSERT_EQ(set->status, 200) << set->body;
    // The chosen version is "rel", and its size 900 comes from the file listing.
    const json expected = {{"url", "https://cdn.example/rel.zip"}, {"sha1", "0123456789abcdef0123456789abcdef01234567"},
                           {"required", true}, {"title", "Faithful"}, {"icon", "https://cdn.example/icon.png"},
                           {"projectId", "RP1"}, {"version", "1.9"}, {"size", 900}};
    EXPECT_EQ(parsed(set)["pack"], expected);
    EXPECT_TRUE(console.waitFor("서버 리소스팩 설정: Faithful (1.9)", 5s)) << console.text();

    // The switch alone keeps the Modrinth details.
    auto optional = app->post("/api/servers/g/resourcepack", R"({"required":false})");
    json withoutRequired = expected;
    withoutRequired["required"] = false;
    EXPECT_EQ(parsed(optional)["pack"], withoutRequired);
    EXPECT_NE(test::readFile(props()).find("require-resource-pack=false"), std::string::npos);

    // Changed by hand, the link is no longer the Modrinth one.
    std::string text = test::readFile(props());
    const std::string key = "resource-pack=https://cdn.example/rel.zip";
    ASSERT_NE(text.find(key), std::string::npos) << text;
    // The hand-edited link points elsewhere, so the stored Modrinth details no longer apply and
    // title and size disappear. The escaped colon is read back unescaped.
    text.replace(text.find(key), key.size(), "resource-pack=https\\://example.org/mine.zip");  // escaped as a hand may write it
    test::writeFile(props(), text);
    const json byHand = parsed(app->get("/api/servers/g/resourcepack"))["pack"];
    EXPECT_EQ(byHand["url"], "https://example.org/mine.zip");
    EXPECT_FALSE(byHand.contains("title"));
    EXPECT_FALSE(byHand.contains("size"));

    // Only a 1.20.1 version: refused unless forced.
    mr.http().handle("/v2/project/RP1/version", versionsOf(json::array({version("old", "RP1", "1.0", "release", "1.20.1", 800)})));
    auto noVersion = app->post("/api/servers/g/resourcepack", R"({"projectId":"RP1"})");
    // noVersion tells the caller that retrying with force can succeed.
    EXPECT_EQ(parsed(noVersion), json({{"error", "마인크래프트 1.21.4에 맞는 파일이 없습니다"}, {"noVersion", true}}));
    // With force, the only available version, 1.0, is used.
    auto forced = app->post("/api/servers/g/resourcepack", R"({"projectId":"RP1","force":true})");
    EXPECT_EQ(parsed(forced)["pack"]["version"], "1.0");
}

// On a running server a change asks for a restart and the list names the
// reload command, which the console passes on to the game.
TEST(PackRoutesRunning, ReloadReachesTheGame) {
    // The test is skipped with the reason given when the fake game server is not available.
    if (const std::string why = test::fakeGameServerMissing(); !why.empty()) GTEST_SKIP() << why;
    test::TempDir dir;
    const fs::path data = dir / "data";
    // Server g runs the fake game server as a paper type on a port nothing else is using.
    test::writeFile(data / "manager.json",
                    test::registryFile({test::serverRecord("g", "paper", test::fakeGameServerSettings(test::unusedPort()))})
                        .dump());
    test::writeFile(data / "servers/g/server.properties", "motd=packs\n");
    test::AppProcess app(data);
    ASSERT_EQ(app.post("/api/servers/g/action/start", "")->status, 200);
    // Packs are changed only after the server reports "running", so the answers must ask for a
    // restart.
    ASSERT_TRUE(app.waitStatus("g", "running"));
    test::EventStreamReader console(app.port(), "/api/servers/g/console?t=" + app.token());

    auto up = app.client().Post(
        "/api/servers/g/datapacks/upload",
        httplib::MultipartFormDataItems{{"files", zipBytes({fileItem("pack.mcmeta", "{}"), fileItem("data/a", "1")}), "p.zip", ""}});
    // On a running server, saving a pack sets restartNeeded.
    EXPECT_EQ(parsed(up), json::parse(R"({"saved":["p.zip"],"errors":[],"restartNeeded":true})"));
    const json listed = parsed(app.get("/api/servers/g/datapacks"));
    EXPECT_EQ(listed["running"], true);
    // Sends the reload command exactly as the list named it. The fake game logs each command it
    // receives, which the console then shows.
    auto sent = app.post("/api/servers/g/command", json{{"command", listed["reload"]}}.dump());
    ASSERT_EQ(sent->status, 200) << sent->body;
    EXPECT_TRUE(console.waitFor("INFO]: minecraft:reload", 10s)) << console.text();
    auto toggled = app.post("/api/servers/g/datapacks/toggle", R"({"file":"p.zip","enabled":false})");
    // Switching a pack off on the running server also asks for a restart.
    EXPECT_EQ(parsed(toggled), json::parse(R"({"ok":true,"restartNeeded":true})"));
}

}  // namespace
}  // namespace bv
