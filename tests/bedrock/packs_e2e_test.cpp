// Bedrock packs through the real program: a .mcaddon written by Python's
// zipfile is uploaded to a Bedrock server installed from the fake links
// service, then reordered, switched, required and deleted; the world's pack
// lists are checked after each step and after a start.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "tests/fakes/app_process.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using json = nlohmann::json;
namespace fs = std::filesystem;

// The three uuids share their first eight characters, and folder names end with those characters,
// so every pack folder here ends in "-0a1b2c3d" (for example "Mobs-RP-0a1b2c3d" and
// "Trees-0a1b2c3d").
constexpr const char* kBP = "0a1b2c3d-0000-4000-8000-000000000001";
constexpr const char* kRP = "0a1b2c3d-0000-4000-8000-000000000002";
constexpr const char* kBP2 = "0a1b2c3d-0000-4000-8000-000000000003";

// The header version 1.2.0 is the version that ref() expects in the world lists. The module uuid
// is the pack uuid with "m" appended. The "§e" colour code in the description is expected to be
// stripped, giving "Mobs 설명". The module type decides where the pack goes: "data" and "script" go
// to behaviour packs and "resources" to resource packs.
json manifest(const std::string& uuid, const std::string& name, const std::string& module) {
    return json{{"format_version", 2},
                {"header", {{"name", name}, {"description", "§e" + name + " 설명"}, {"uuid", uuid}, {"version", {1, 2, 0}}}},
                {"modules", {{{"type", module}, {"uuid", uuid + "m"}, {"version", {1, 2, 0}}}}}};
}

class BedrockPacksE2E : public ::testing::Test {
protected:
    BedrockPacksE2E() {
        fake.publish("1.21.50.07");
        // The app is held in an optional so that it is built here, after the publish, instead of
        // with the other members.
        app.emplace(dir / "data", std::vector<std::string>{}, true, fake.env());
    }
    // An archive made by Python's zipfile from a map of entries (see make_zip.py).
    std::string archive(const json& spec) {
        // Every call writes to the same path, so each archive overwrites the last one; its bytes
        // are read before the next call.
        const fs::path out = dir / "made.zip";
        // The spec is passed to the script as one JSON argument. A nested object in it becomes an
        // archive inside the archive, as the two .mcpack entries in the addon below show.
        const auto run = test::runProgram("/usr/bin/python3", {BV_TESTS_SOURCE_DIR "/fakes/make_zip.py", out.string(), spec.dump()});
        // This uses EXPECT rather than ASSERT because the helper returns a value; after a failure
        // it still reads whatever file exists.
        EXPECT_EQ(run.code, 0) << run.output;
        return test::readFile(out);
    }
    // The status is checked against `status`, which is 200 unless the caller says otherwise. The
    // body is always parsed, so a body that is not JSON throws here.
    json post(const std::string& route, const json& body, int status = 200) {
        auto res = app->post("/api/servers/" + id + "/bepacks/" + route, body.dump());
        EXPECT_EQ(res->status, status) << route << " " << res->body;
        return json::parse(res->body);
    }
    json packs() { return json::parse(app->get("/api/servers/" + id + "/bepacks")->body); }
    json worldList(const char* file) { return json::parse(test::readFile(world() / file)); }
    fs::path world() { return server() / "worlds" / "Bedrock level"; }
    // `folder` is only set once the test has created the server, so calling this earlier gives an
    // empty path.
    fs::path server() { return folder; }
    // This is the form of a world list entry for a managed pack; its version matches the one
    // manifest() writes.
    static json ref(const char* uuid) { return json{{"pack_id", uuid}, {"version", {1, 2, 0}}}; }

    test::FakeBedrockService fake;
    test::TempDir dir;
    std::optional<test::AppProcess> app;
    std::string id;
    fs::path folder;
};

TEST_F(BedrockPacksE2E, ImportReorderToggleRequireDeleteAndStart) {
    auto created = app->post("/api/servers", json{{"name", "팩"}, {"type", "bedrock"}, {"mcVersion", "1.21.50.07"},
                                                  {"eula", true}, {"port", test::unusedPort()}}
                                                 .dump());
    ASSERT_EQ(created->status, 200) << created->body;
    id = json::parse(created->body)["id"];
    // The install must finish and the server must be stopped before any pack is touched.
    ASSERT_TRUE(app->waitStatus(id, "stopped"));
    folder = json::parse(app->get("/api/servers/" + id)->body)["summary"]["dir"].get<std::string>();
    EXPECT_EQ(packs(), json::parse(R"({"packs":[],"world":"Bedrock level","running":false,"required":false})"));
    // A pack the user put into the world by hand, which we do not manage.
    fs::create_directories(world());
    // This uuid is never imported, so every rewrite must keep this entry, placed after the managed
    // packs.
    test::writeFile(world() / "world_behavior_packs.json", R"([{"pack_id":"HAND-MADE-0001","version":[0,1,0]}])");

    const std::string addon = archive({{"Mobs BP.mcpack", {{"manifest.json", manifest(kBP, "Mobs", "data").dump()},
                                                             {"entities/cow.json", "{}"}}},
                                       {"Mobs RP.mcpack", {{"manifest.json", manifest(kRP, "Mobs RP", "resources").dump()},
                                                             {"textures/cow.png", "png"}}}});
    // Two files go up in one request. The text file is refused in the "errors" list, but the
    // request as a whole still succeeds.
    auto up = app->client().Post("/api/servers/" + id + "/bepacks/upload",
                                 httplib::MultipartFormDataItems{{"files", addon, "mobs.mcaddon", ""},
                                                                 {"files", "hello", "notes.txt", "text/plain"}});
    ASSERT_EQ(up->status, 200) << up->body;
    // Both packs from the one archive are saved under a single comma-joined string.
    // `restartNeeded` is false because the server is not running.
    EXPECT_EQ(json::parse(up->body), json::parse(R"({"saved":["Mobs, Mobs RP"],
        "errors":["notes.txt: .mcaddon, .mcpack, .zip 파일만 넣을 수 있습니다"],"restartNeeded":false})"));
    EXPECT_EQ(worldList("world_behavior_packs.json"), (json{ref(kBP), {{"pack_id", "HAND-MADE-0001"}, {"version", {0, 1, 0}}}}));
    EXPECT_EQ(worldList("world_resource_packs.json"), json{ref(kRP)});
    const json listed = packs()["packs"];
    ASSERT_EQ(listed.size(), 2u) << listed;
    EXPECT_EQ(listed[0]["type"], "behavior");
    EXPECT_EQ(listed[0]["description"], "Mobs 설명");
    // The size is the total of the pack's file sizes: the manifest's dumped length plus the 2
    // bytes of "{}" in entities/cow.json.
    EXPECT_EQ(listed[0]["size"], manifest(kBP, "Mobs", "data").dump().size() + 2);
    EXPECT_EQ(listed[1]["folder"], "Mobs-RP-0a1b2c3d");
    EXPECT_EQ(test::readFile(server() / "resource_packs" / "Mobs-RP-0a1b2c3d" / "textures" / "cow.png"), "png");

    up = app->client().Post("/api/servers/" + id + "/bepacks/upload",
                            httplib::MultipartFormDataItems{
                                {"files", archive({{"manifest.json", manifest(kBP2, "Trees", "script").dump()}}), "trees.mcpack", ""}});
    EXPECT_EQ(json::parse(up->body)["saved"], json{"Trees"});
    // A newly imported pack goes to the front of the behaviour list, ahead of Mobs.
    EXPECT_EQ(worldList("world_behavior_packs.json")[0], ref(kBP2));

    // An order must name exactly the managed behaviour packs. The hand-made entry keeps its place
    // after them.
    post("order", {{"type", "behavior"}, {"uuids", {kBP, kBP2}}});
    EXPECT_EQ(worldList("world_behavior_packs.json"),
              (json{ref(kBP), ref(kBP2), {{"pack_id", "HAND-MADE-0001"}, {"version", {0, 1, 0}}}}));
    // A list that leaves out kBP2 no longer matches the current set, so it is refused with 400.
    EXPECT_EQ(post("order", {{"type", "behavior"}, {"uuids", {kBP}}}, 400)["error"],
              "애드온 목록이 바뀌었습니다. 화면을 새로 고친 뒤 다시 해 주세요");

    // Switching a pack off removes it from the world list but leaves it in the listing.
    post("toggle", {{"uuid", kBP}, {"enabled", false}});
    EXPECT_EQ(worldList("world_behavior_packs.json"), (json{ref(kBP2), {{"pack_id", "HAND-MADE-0001"}, {"version", {0, 1, 0}}}}));
    EXPECT_EQ(post("toggle", {{"uuid", "nope"}, {"enabled", true}}, 400)["error"], "애드온을 찾을 수 없습니다");

    // The test expects kBP2 to stay in the world list afterwards, so a body that carries
    // "required" changes only that setting and not the pack's flag.
    post("toggle", {{"required", true}, {"uuid", kBP2}, {"enabled", false}});
    // The newlines on both sides make the search match the whole property line.
    EXPECT_NE(test::readFile(server() / "server.properties").find("\ntexturepack-required=true\n"), std::string::npos);
    EXPECT_EQ(packs()["required"], true);
    EXPECT_EQ(worldList("world_behavior_packs.json")[0], ref(kBP2));

    post("delete", {{"uuid", kBP2}});
    EXPECT_FALSE(fs::exists(server() / "behavior_packs" / "Trees-0a1b2c3d"));
    EXPECT_EQ(worldList("world_behavior_packs.json"), (json{{{"pack_id", "HAND-MADE-0001"}, {"version", {0, 1, 0}}}}));
    post("toggle", {{"uuid", kBP}, {"enabled", true}});

    // Lists changed behind our back are put right before the server starts.
    test::writeFile(world() / "world_resource_packs.json", "[]");
    ASSERT_TRUE(app->post("/api/servers/" + id + "/action/start", ""));
    ASSERT_TRUE(app->waitStatus(id, "running"));
    EXPECT_EQ(worldList("world_resource_packs.json"), json{ref(kRP)});
    EXPECT_EQ(packs()["running"], true);
    // While the server runs, the change is still made, and the answer asks for a restart.
    EXPECT_EQ(post("toggle", {{"uuid", kRP}, {"enabled", false}}), json::parse(R"({"ok":true,"restartNeeded":true})"));
    // The server is stopped so that no running process outlives the test.
    ASSERT_TRUE(app->post("/api/servers/" + id + "/action/stop", ""));
    ASSERT_TRUE(app->waitStatus(id, "stopped"));
}

}  // namespace
}  // namespace bv
