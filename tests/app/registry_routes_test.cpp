// Reorder, delete and the frame's answers, through HTTP against the program.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "tests/fakes/app_process.h"
#include "tests/fakes/event_stream_reader.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Fixture that writes a registry of five servers with jar files and backups, then starts the
// program on it.
class RegistryRoutes : public ::testing::Test {
protected:
    // Servers a, b, c (paper), imp (custom, outside the servers folder) and far
    // (paper whose dir points outside the servers folder).
    RegistryRoutes() {
        const fs::path data = dir / "data";
        test::writeFile(data / "manager.json",
                        test::registryFile({test::serverRecord("a"), test::serverRecord("b"), test::serverRecord("c"),
                                            test::serverRecord("imp", "custom", {{"dir", (dir / "imported").string()}}),
                                            test::serverRecord("far", "paper", {{"dir", (dir / "far").string()}})})
                            .dump());
        for (const char* id : {"a", "b", "c"}) test::writeFile(data / "servers" / id / "server.jar", "jar");
        test::writeFile(dir / "imported" / "server.jar", "jar");
        test::writeFile(dir / "far" / "server.jar", "jar");
        // Backups exist for every server except c, so the deletes can show whether backups are
        // removed.
        for (const char* id : {"a", "b", "imp", "far"}) test::writeFile(data / "backups" / id / "x.zip", "zip");
        // The program starts only after the files exist, so it loads all of them.
        app.emplace(data);
    }
    // Reads the table order the program reports in /api/state.
    std::vector<std::string> order() {
        std::vector<std::string> ids;
        const json state = json::parse(app->get("/api/state")->body);
        for (const auto& s : state["servers"]) ids.push_back(s["id"]);
        return ids;
    }
    fs::path data() const { return dir / "data"; }

    test::TempDir dir;
    std::optional<test::AppProcess> app;
};

// Two event streams first receive only the retry line. A reorder with a repeated and an unknown id
// puts b first, answers ok, sends the new list to both streams and saves it. A non-array ids value
// and a non-object body are refused with 400.
TEST_F(RegistryRoutes, ReorderDropsUnknownAndRepeatedIdsAndIsPublishedAndSaved) {
    test::EventStreamReader one(app->port(), "/api/events?t=" + app->token());
    test::EventStreamReader two(app->port(), "/api/events?t=" + app->token());
    ASSERT_TRUE(one.waitFor("retry: 2000\n\n", 5s));
    ASSERT_TRUE(two.waitFor("retry: 2000\n\n", 5s));
    EXPECT_EQ(one.text(), "retry: 2000\n\n");
    auto r = app->post("/api/servers/order", R"({"ids":["b","b","zz"]})");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->body, "{\"ok\":true}\n");
    EXPECT_EQ(order(), (std::vector<std::string>{"b", "a", "c", "imp", "far"}));
    for (auto* reader : {&one, &two}) {
        ASSERT_TRUE(reader->waitFor("event: servers\ndata: [{\"id\":\"b\"", 5s)) << reader->text();
    }
    EXPECT_EQ(json::parse(test::readFile(data() / "manager.json"))["order"], json({"b", "a", "c", "imp", "far"}));
    EXPECT_EQ(app->post("/api/servers/order", R"({"ids":"b"})")->status, 400);
    EXPECT_EQ(app->post("/api/servers/order", R"([1,2])")->status, 400);
}

// Files go only when files=1: "true" removes the registry entry but leaves the folder and the
// backups.
TEST_F(RegistryRoutes, DeleteTakesFilesOnlyWithFilesEqualToOne) {
    EXPECT_EQ(app->del("/api/servers/a?files=true")->status, 200);
    EXPECT_TRUE(fs::exists(data() / "servers" / "a" / "server.jar"));
    EXPECT_TRUE(fs::exists(data() / "backups" / "a"));

    EXPECT_EQ(app->del("/api/servers/b?files=1")->status, 200);
    EXPECT_FALSE(fs::exists(data() / "servers" / "b"));
    EXPECT_FALSE(fs::exists(data() / "backups" / "b"));

    // Imported servers keep folder and backups; a folder outside servers/ stays but backups go.
    EXPECT_EQ(app->del("/api/servers/imp?files=1")->status, 200);
    EXPECT_TRUE(fs::exists(dir / "imported" / "server.jar"));
    EXPECT_TRUE(fs::exists(data() / "backups" / "imp"));
    EXPECT_EQ(app->del("/api/servers/far?files=1")->status, 200);
    EXPECT_TRUE(fs::exists(dir / "far" / "server.jar"));
    EXPECT_FALSE(fs::exists(data() / "backups" / "far"));

    // Only c remains, and deleting a again answers not found with the JSON error body.
    EXPECT_EQ(order(), (std::vector<std::string>{"c"}));
    auto gone = app->del("/api/servers/a");
    EXPECT_EQ(gone->status, 404);
    EXPECT_EQ(gone->body, "{\"error\":\"서버를 찾을 수 없습니다\"}\n");
}

// Unknown servers and routes answer 404 and a GET on the quit route 405. An oversized body gets
// 400 with the bad-request prefix, a foreign Host header 403 even with the token, and a missing
// header token 401. The page itself loads without a token and must not be cached.
TEST_F(RegistryRoutes, FrameAnswers) {
    auto unknown = app->get("/api/servers/unknown");
    EXPECT_EQ(unknown->status, 404);
    EXPECT_EQ(unknown->body, "{\"error\":\"서버를 찾을 수 없습니다\"}\n");
    EXPECT_EQ(app->get("/api/nothing-here")->status, 404);
    EXPECT_EQ(app->get("/api/quit")->status, 405);
    EXPECT_EQ(app->post("/api/servers/zz/open", "{}")->status, 404);

    // 5 << 20 is 5,242,880 characters, so the body is over 5 MiB.
    auto big = app->put("/api/servers/a/config", R"({"name":")" + std::string(5 << 20, 'x') + R"("})");
    ASSERT_TRUE(big);
    EXPECT_EQ(big->status, 400);
    EXPECT_TRUE(json::parse(big->body)["error"].get<std::string>().starts_with("잘못된 요청: ")) << big->body;

    httplib::Client other("127.0.0.1", app->port());
    // Sends the right token but a Host header naming another address.
    other.set_default_headers({{"X-Token", app->token()}, {"Host", "[::1]:" + std::to_string(app->port())}});
    auto refused = other.Get("/api/state");
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(refused->body, "forbidden");
    httplib::Client noToken("127.0.0.1", app->port());
    EXPECT_EQ(noToken.Get("/api/state")->status, 401);
    EXPECT_EQ(noToken.Get("/api/state?t=" + app->token())->status, 401) << "the query carries it to event streams only";
    auto page = noToken.Get("/");
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->get_header_value("Cache-Control"), "no-store");
}

}  // namespace
}  // namespace bv
