/*
 * Tests how App keeps its server registry: loading manager.json into the server table, the two
 * one-time migrations, refusing to overwrite a corrupt or unreadable file, ordering and
 * reordering, the shape of saved records, warnings after failed saves, a quit that runs once, and
 * the folder names chosen for new servers. RegistryTest gives each test a fresh temporary data
 * folder in which a manager.json is written through the registry_files helpers. Most tests then
 * construct App on that folder and call Load before anything else, and Save, reorder, addServer
 * and removeServer write the file back. The platform file fault hook is process-wide, so the test
 * that sets it clears it before it expects a save to work.
 */
#include "app/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <thread>

#include "core/paths.h"
#include "platform/platform.h"
#include "tests/fakes/registry_files.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using nlohmann::json;
using test::registryFile;
using test::serverRecord;

// Collects the server ids in the order App::list returns them, which is the table order every
// ordering assertion compares.
std::vector<std::string> ids(const App& app) {
    std::vector<std::string> out;
    for (const auto& s : app.list()) out.push_back(s->id());
    return out;
}

// Fixture giving each test its own temporary data folder, with helpers that write and re-read
// manager.json at its root.
class RegistryTest : public ::testing::Test {
protected:
    // Indents by two spaces, the same layout App::Save produces (see the exact text in the first
    // test).
    void writeRegistry(const json& doc) { test::writeFile(dir / "manager.json", doc.dump(2)); }
    json savedRegistry() { return json::parse(test::readFile(dir / "manager.json")); }

    test::TempDir dir;
};

// With no manager.json, Load succeeds, creates the five working subfolders and treats both
// migrations as already done, so the first save records both flags as true.
TEST_F(RegistryTest, MissingFileIsANewInstallationWithBothMigrationsDone) {
    App app(dir.path(), "");
    ASSERT_TRUE(app.Load());
    for (const char* sub : {"servers", "runtime", "tools", "cache", "backups"}) EXPECT_TRUE(dirExists(dir / sub)) << sub;
    ASSERT_TRUE(app.Save());
    // The exact text fixes the saved root layout: servers first, then the two flags, and an empty
    // table is written as null rather than an empty array.
    EXPECT_EQ(test::readFile(dir / "manager.json"),
              "{\n  \"servers\": null,\n  \"defaultPortDone\": true,\n  \"whitelistFixed\": true\n}");
}

// A file that does not parse makes Load fail with a message carrying the corruption prefix, copies
// the file unchanged to manager.json.broken, and leaves the table empty.
TEST_F(RegistryTest, CorruptFileIsKeptByteForByteAndTheRegistryStaysEmpty) {
    // Raw bytes are mixed into broken JSON, so the equality check below proves the copy is
    // byte-exact.
    const std::string broken = "{\"servers\": [\x01 \xff\xfe not json";
    test::writeFile(dir / "manager.json", broken);
    App app(dir.path(), "");
    auto loaded = app.Load();
    ASSERT_FALSE(loaded);
    EXPECT_TRUE(loaded.error().message().starts_with("manager.json 손상: "));
    EXPECT_EQ(test::readFile(dir / "manager.json.broken"), broken);
    EXPECT_TRUE(app.list().empty());
}

// When the aside copy cannot be made because a folder holds its name, Load says the file will not
// be written to, and Save refuses while the original stays intact; once the folder is gone, Save
// first makes the copy and then writes a fresh registry.
TEST_F(RegistryTest, ACorruptFileThatCannotBeCopiedAsideIsNeverSavedOver) {
    const std::string broken = "{\"servers\": [ truncated";
    test::writeFile(dir / "manager.json", broken);
    fs::create_directories(dir / "manager.json.broken");  // the copy cannot take this name
    App app(dir.path(), "");
    auto loaded = app.Load();
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message().find("이 파일에는 저장하지 않습니다"), std::string::npos) << loaded.error().message();
    EXPECT_FALSE(app.Save());
    EXPECT_EQ(test::readFile(dir / "manager.json"), broken);

    fs::remove_all(dir / "manager.json.broken");
    ASSERT_TRUE(app.Save());  // the copy is made now, then the registry is saved
    EXPECT_EQ(test::readFile(dir / "manager.json.broken"), broken);
    EXPECT_NE(test::readFile(dir / "manager.json"), broken);
}

// Servers load in file order, then the saved order list moves its known ids to the front: "b"
// first, the unknown "gone" ignored, giving b, a, c.
TEST_F(RegistryTest, FileOrderThenSavedOrderWithUnknownIdsDropped) {
    writeRegistry(registryFile({serverRecord("a"), serverRecord("b"), serverRecord("c")},
                               {{"order", {"b", "gone"}}, {"defaultPortDone", true}, {"whitelistFixed", true}}));
    App app(dir.path(), "");
    ASSERT_TRUE(app.Load());
    EXPECT_EQ(ids(app), (std::vector<std::string>{"b", "a", "c"}));
    // Repeats and unknown ids are dropped, leaving c, a, and b, which the request omits, follows
    // them; reorder also saves, so the file's order matches.
    app.reorder({"c", "c", "zz", "a"});
    EXPECT_EQ(ids(app), (std::vector<std::string>{"c", "a", "b"}));
    EXPECT_EQ(savedRegistry()["order"], json({"c", "a", "b"}));
}

// With no saved order the table is a, b, c; asking for b alone puts b first while a and c keep
// their previous relative order.
TEST_F(RegistryTest, ReorderKeepsMissingServersAtTheEnd) {
    writeRegistry(registryFile({serverRecord("a"), serverRecord("b"), serverRecord("c")}));
    App app(dir.path(), "");
    ASSERT_TRUE(app.Load());
    app.reorder({"b", "b", "zz"});
    EXPECT_EQ(ids(app), (std::vector<std::string>{"b", "a", "c"}));
}

// Load tolerates wrongly typed fields and unknown keys, keeps only the first record of a repeated
// id, and skips a record whose id is empty.
TEST_F(RegistryTest, OddRecordsLoadLenientlyAndDuplicateIdsKeepTheFirst) {
    // A string port and a numeric launch have the wrong types; the assertions show they load as
    // port 0 and an empty launch rather than failing the load.
    json first = serverRecord("a", "paper", {{"name", "first"}, {"port", "not a number"}, {"launch", 7}, {"x", 1}});
    json duplicate = serverRecord("a", "paper", {{"name", "second"}});
    json noId = serverRecord("", "paper");
    // An unknown root key does not stop the load either.
    writeRegistry(registryFile({first, duplicate, noId, serverRecord("b")}, {{"unknownRoot", {1, 2}}, {"defaultPortDone", true}, {"whitelistFixed", true}}));
    App app(dir.path(), "");
    ASSERT_TRUE(app.Load());
    EXPECT_EQ(ids(app), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(app.get("a")->config().name, "first");
    EXPECT_EQ(app.get("a")->config().port, 0);
    EXPECT_TRUE(app.get("a")->config().launch.empty());
}

TEST_F(RegistryTest, SavedRecordsFollowTheKeyOrderOmitEmptiesAndEscapeMarkup) {
    writeRegistry(registryFile({serverRecord("a", "paper", {{"name", "<b>&co</b>"}, {"javaMajor", 21}})}));
    App app(dir.path(), "");
    ASSERT_TRUE(app.Load());
    ASSERT_TRUE(app.Save());
    const std::string text = test::readFile(dir / "manager.json");
    EXPECT_NE(text.find(R"("name": "\u003cb\u003e\u0026co\u003c/b\u003e")"), std::string::npos) << text;
    // ordered_json keeps the keys in file order, which plain json would sort.
    const auto saved = nlohmann::ordered_json::parse(text)["servers"][0];
    std::vector<std::string> keys;
    for (const auto& [k, v] : saved.items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "name", "type", "mcVersion", "dir", "javaMajor", "minRam", "maxRam",
                                              "autoRestart", "installed", "eula", "port", "createdAt"}));
    // A record without a creation time is saved with the zero timestamp.
    EXPECT_EQ(saved["createdAt"], "0001-01-01T00:00:00Z");
}

// With defaultPortDone missing, the port migration sets "a" (paper) to 25565 in both its record
// and its server.properties while keeping the other lines, leaves "c" (custom) and "d" (bedrock)
// untouched, and saves the flag so it does not run again.
TEST_F(RegistryTest, DefaultPortMigrationRunsOnceAndSparesImportedAndBedrock) {
    writeRegistry(registryFile({serverRecord("a", "paper", {{"port", 25570}}),
                                serverRecord("c", "custom", {{"port", 25571}}),
                                serverRecord("d", "bedrock", {{"port", 19132}})},
                               {{"whitelistFixed", true}}));
    test::writeFile(dir / "servers" / "a" / "server.properties", "#c\nmotd=x\nserver-port=25570\n");
    {
        App app(dir.path(), "");
        ASSERT_TRUE(app.Load());
        EXPECT_EQ(app.get("a")->config().port, 25565);
        EXPECT_EQ(app.get("c")->config().port, 25571);
        EXPECT_EQ(app.get("d")->config().port, 19132);
    }
    EXPECT_EQ(test::readFile(dir / "servers" / "a" / "server.properties"), "#c\nmotd=x\nserver-port=25565\n");
    EXPECT_EQ(savedRegistry()["defaultPortDone"], true);
    // With the flag set a later load changes nothing.
    test::writeFile(dir / "servers" / "a" / "server.properties", "server-port=25570\n");
    json doc = savedRegistry();
    doc["servers"][0]["port"] = 25570;
    writeRegistry(doc);
    App again(dir.path(), "");
    ASSERT_TRUE(again.Load());
    EXPECT_EQ(again.get("a")->config().port, 25570);
}

// White-list is turned off only for the server whose whitelist.json is an empty array, and that
// server alone gets one console line; the server with a listed player keeps white-list=true.
TEST_F(RegistryTest, WhitelistMigrationOnlyWhenNobodyIsListed) {
    writeRegistry(registryFile({serverRecord("empty"), serverRecord("listed")}, {{"defaultPortDone", true}}));
    test::writeFile(dir / "servers" / "empty" / "server.properties", "white-list=true\n");
    test::writeFile(dir / "servers" / "empty" / "whitelist.json", "[]");
    test::writeFile(dir / "servers" / "listed" / "server.properties", "white-list=true\n");
    test::writeFile(dir / "servers" / "listed" / "whitelist.json", R"([{"uuid":"x","name":"steve"}])");
    App app(dir.path(), "");
    ASSERT_TRUE(app.Load());
    EXPECT_NE(test::readFile(dir / "servers" / "empty" / "server.properties").find("white-list=false"), std::string::npos);
    EXPECT_NE(test::readFile(dir / "servers" / "listed" / "server.properties").find("white-list=true"), std::string::npos);
    const auto lines = app.get("empty")->console().lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].s, "화이트리스트를 기본값(꺼짐)으로 바꿨습니다");
    EXPECT_TRUE(app.get("listed")->console().lines().empty());
    EXPECT_EQ(savedRegistry()["whitelistFixed"], true);
}

// Eight threads ask to quit at the same moment and the quit callback must run exactly once; the
// short sleep after quitting completes gives any extra call time to show in the count.
TEST_F(RegistryTest, QuitRunsOnceHowEverOftenItIsAsked) {
    App app(dir.path(), "");
    std::atomic<int> calls{0};
    app.setOnQuit([&] { ++calls; });
    std::vector<std::thread> askers;
    for (int i = 0; i < 8; ++i) askers.emplace_back([&] { app.requestQuit(); });
    for (auto& t : askers) t.join();
    ASSERT_TRUE(app.quit().waitFor(std::chrono::seconds(5)));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(calls.load(), 1);
}

// A manager.json that exists but cannot be read is the user's data: the
// registry refuses to write over it until it reads again, then takes its
// servers in before saving.
TEST_F(RegistryTest, UnreadableFileIsNeverWrittenOver) {
    writeRegistry(registryFile({serverRecord("a")}));
    const std::string original = test::readFile(dir / "manager.json");
    const fs::path registry = dir / "manager.json";
    // Every read of manager.json fails with EIO; any other call or path returns 0 and goes through
    // normally.
    platform::setFileFaultHook([&](platform::FileCall call, const fs::path& p) {
        return call == platform::FileCall::read && p == registry ? EIO : 0;
    });
    App app(dir.path(), "");
    auto loaded = app.Load();
    ASSERT_FALSE(loaded);
    EXPECT_NE(loaded.error().message().find("파일을 읽을 수 없습니다"), std::string::npos);
    EXPECT_TRUE(app.list().empty());

    // Save refuses while the file could not be read, so the empty in-memory table never replaces
    // the user's servers.
    auto saved = app.Save();
    ASSERT_FALSE(saved);
    EXPECT_TRUE(saved.error().message().starts_with("manager.json 파일을 읽을 수 없어 설정을 저장하지 않았습니다"))
        << saved.error().message();
    // Subscribing before the change lets the toast from the failed save be caught.
    auto toasts = app.hub().subscribe();
    // The change still enters the table, but its save fails, so the file stays original and the
    // failure shows as the warning and an error toast.
    app.addServer(serverConfigFromJSON(serverRecord("b")));
    EXPECT_FALSE(app.reorder({"b"}));
    EXPECT_EQ(test::readFile(registry), original);
    EXPECT_NE(app.warning().find("manager.json 파일을 읽을 수 없어"), std::string::npos) << app.warning();
    hubMsg msg;
    bool toasted = false;
    while (!toasted && toasts->tryPop(msg)) toasted = msg.event == "toast" && msg.data->find("\"error\"") != std::string::npos;
    EXPECT_TRUE(toasted);

    // With the process-wide hook cleared, Save reads the file again, places its server "a" after
    // the in-memory "b", and writes both.
    platform::setFileFaultHook(nullptr);
    ASSERT_TRUE(app.Save());
    EXPECT_EQ(ids(app), (std::vector<std::string>{"b", "a"}));
    const json doc = savedRegistry();
    ASSERT_EQ(doc["servers"].size(), 2u);
    EXPECT_EQ(doc["servers"][0]["id"], "b");
    EXPECT_EQ(doc["servers"][1]["id"], "a");
}

// Requests answer a failed save; the table still changes in memory.
TEST_F(RegistryTest, FailedSavesAreAnsweredAndBackgroundOnesWarn) {
    writeRegistry(registryFile({serverRecord("a"), serverRecord("b")}));
    // The second constructor argument is a base warning that stays shown, with save failures
    // appended after it.
    App app(dir.path(), "데이터 위치 안내.");
    ASSERT_TRUE(app.Load());
    // A folder squatting on the name: the rename over it fails.
    fs::remove(dir / "manager.json");
    fs::create_directories(dir / "manager.json" / "x");
    auto reordered = app.reorder({"b"});
    ASSERT_FALSE(reordered);
    EXPECT_NE(reordered.error().message().find("파일을 쓸 수 없습니다"), std::string::npos);
    // A removal that could not be saved did not happen: the server stays, in its place.
    EXPECT_FALSE(app.removeServer("a"));
    EXPECT_EQ(ids(app), (std::vector<std::string>{"b", "a"}));
    EXPECT_NE(app.get("a"), nullptr);
    EXPECT_EQ(app.warning(), "데이터 위치 안내.");
    // A failed background save extends the warning: the base text, a space, then the write error.
    app.addServer(serverConfigFromJSON(serverRecord("c")));
    EXPECT_TRUE(app.warning().starts_with("데이터 위치 안내. 파일을 쓸 수 없습니다")) << app.warning();
    // The failed saves left the folder occupying the registry's name in place.
    EXPECT_TRUE(fs::is_directory(dir / "manager.json" / "x"));

    // Once a save works again the failure is no longer shown.
    fs::remove_all(dir / "manager.json");
    // With the path free, Save succeeds and the appended failure text disappears, leaving the base
    // warning.
    ASSERT_TRUE(app.Save());
    EXPECT_EQ(app.warning(), "데이터 위치 안내.");
}

// newServerDir makes a folder under servers/ from the name plus the first four characters of the
// id ("ab12"). Runs of other characters become one hyphen, edge hyphens are trimmed, and
// underscores stay. A name with nothing usable becomes "server", "../../etc" keeps only "etc", and
// a long name is cut to 24 characters before the suffix.
TEST_F(RegistryTest, NewServerDirSlugs) {
    App app(dir.path(), "");
    struct Case { const char* name; const char* rel; };
    const Case cases[] = {
        {"내 서버", "servers/server-ab12"},
        {"My Cool Server!!", "servers/My-Cool-Server-ab12"},
        {"--a__b--", "servers/a__b-ab12"},
        {"../../etc", "servers/etc-ab12"},
        {"abcdefghijklmnopqrstuvwxyz0123", "servers/abcdefghijklmnopqrstuvwx-ab12"},
    };
    for (const auto& c : cases) {
        auto [abs, rel] = app.newServerDir(c.name, "ab12cd34ef56");
        EXPECT_EQ(rel, c.rel) << c.name;
        // The absolute path is the data folder joined with the relative one.
        EXPECT_EQ(abs, dir.path() / c.rel);
    }
}

}  // namespace
}  // namespace bv
