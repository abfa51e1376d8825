// Listing, creating, activating, renaming, copying and deleting worlds on
// server folders made by the test, with level.dat files written byte by byte.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "content/bedrock_level.h"
#include "content/worlds.h"
#include "core/archive.h"
#include "core/paths.h"
#include "platform/platform.h"
#include "tests/content/nbt_writer.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// A gzipped Java level.dat naming the world and when it was last played.
std::string javaLevel(const std::string& name, std::int64_t lastPlayed, std::int64_t seed = 42) {
    test::NbtWriter w;
    w.compoundField("").compoundField("Data");
    w.stringField("LevelName", name).longField("LastPlayed", lastPlayed).intField("DataVersion", 3955);
    w.compoundField("Version").stringField("Name", "1.21.1").end();
    w.compoundField("WorldGenSettings").longField("seed", seed).end();
    // The two end() calls close Data and then the unnamed root compound; Version and
    // WorldGenSettings were each closed on their own lines, so every compound opened here is
    // closed before the bytes are gzipped.
    w.end().end();
    return test::gzipped(w.bytes());
}

// A Bedrock level.dat: 8 header bytes, then little-endian NBT.
std::string bedrockLevel(const std::string& name, std::int64_t lastPlayedSeconds, std::vector<int> version) {
    // The true argument switches the writer into the mode this Bedrock file uses; unlike javaLevel
    // there is no Data compound, so LevelName, LastPlayed and RandomSeed sit directly in the root.
    test::NbtWriter w(true);
    // LastPlayed is written in seconds here, while the reader reports milliseconds: 100 comes back
    // as 100000 in the listing test and 7 as 7000 in the reader test.
    w.compoundField("").stringField("LevelName", name).longField("LastPlayed", lastPlayedSeconds);
    w.longField("RandomSeed", -7);
    // The list is sized to the vector and each part is written as an i32; the tests expect {1, 21,
    // 50, 7, 0} to read back as "1.21.50" and the two-part {1, 21} to give an empty version.
    w.named(9, "lastOpenedWithVersion").listOf(3, static_cast<std::int32_t>(version.size()));
    for (int v : version) w.i32(v);
    w.end();
    // The reader compares the length in the 8-byte header with the bytes after it, so any byte
    // added or dropped after this call turns the file into an error.
    return test::bedrockLevelDat(10, w.bytes());
}

class WorldOps : public ::testing::Test {
protected:
    // Each server gets its own folder named type plus version, so servers of one type made with
    // different versions inside one test never share files; the folder exists before the Server is
    // built.
    std::shared_ptr<Server> server(const std::string& type, const std::string& version = "1.21.1") {
        ServerConfig config;
        config.id = type;
        config.name = type;
        config.type = type;
        config.mcVersion = version;
        config.dir = pathText(dir.path() / (type + version));
        fs::create_directories(dir.path() / (type + version));
        return std::make_shared<Server>(host, config);
    }
    // An empty bytes argument means a Java level.dat built from name and lastPlayed; any other
    // value is written as it stands, which lets a test give a folder unreadable or Bedrock data.
    static void world(const fs::path& folder, const std::string& name = "w", std::int64_t lastPlayed = 1000,
                      std::string bytes = "") {
        test::writeFile(folder / "level.dat", bytes.empty() ? javaLevel(name, lastPlayed) : bytes);
    }
    // Keeps the listing's order, so a whole expected order can be checked with one comparison.
    static std::vector<std::string> folders(const std::vector<WorldInfo>& worlds) {
        std::vector<std::string> out;
        for (const auto& w : worlds) out.push_back(w.folder);
        return out;
    }

    test::TempDir dir;
    test::TestServerHost host{"/data"};
};

TEST_F(WorldOps, AJavaListGroupsDimensionsAndPutsTheActiveWorldFirst) {
    auto s = server("paper");
    const fs::path root = s->dir();
    world(root / "world", "Main", 1000);
    test::writeFile(root / "world" / "region" / "r.0.0.mca", std::string(100, 'r'));
    world(root / "world_nether", "N", 1);
    test::writeFile(root / "world_nether" / "DIM-1" / "r", std::string(10, 'n'));
    world(root / "world_the_end", "E", 1);
    world(root / "old", "Old", 500);
    world(root / "newer", "Newer", 9000);
    test::writeFile(root / "newer" / "icon.png", "png");
    // plugins has a valid level.dat and the highest LastPlayed of all, yet it must not be listed:
    // server folder names are left out whatever they contain.
    world(root / "plugins", "NotAWorld", 99999);
    // A folder with no level.dat is not a world and is not listed.
    fs::create_directories(root / "empty");

    // No server.properties has been written, so the active world is the default level name
    // "world".
    auto [worlds, active] = listWorlds(*s);
    EXPECT_EQ(active, "world");
    // Active world first, then by LastPlayed from newest: newer (9000) before old (500); the
    // nether and end folders are not listed on their own.
    ASSERT_EQ(folders(worlds), (std::vector<std::string>{"world", "newer", "old"}));
    const WorldInfo& main = worlds[0];
    EXPECT_TRUE(main.active);
    EXPECT_EQ(main.name, "Main");
    EXPECT_EQ(main.version, "1.21.1");
    EXPECT_EQ(main.dataVersion, 3955);
    EXPECT_EQ(main.seed, "42");
    EXPECT_EQ(main.extra, (std::vector<std::string>{"world_nether", "world_the_end"}));
    // A world's size covers its whole group, main folder plus dimension folders, counting the
    // region and DIM-1 files written above.
    EXPECT_EQ(main.size, dirSize(root / "world") + dirSize(root / "world_nether") + dirSize(root / "world_the_end"));
    EXPECT_TRUE(worlds[1].hasIcon);
    EXPECT_FALSE(worlds[2].hasIcon);

    const auto json = toJson(main);
    // The missing key is left out of the JSON when the world exists, while extra is written as an
    // empty array even when there are no dimension folders.
    EXPECT_FALSE(json.contains("missing"));
    EXPECT_EQ(toJson(worlds[2])["extra"], nlohmann::json::array());
}

TEST_F(WorldOps, AMissingActiveWorldIsListedFirstAndBedrockDimensionNamesAreWorlds) {
    auto java = server("paper");
    // level-name points at a folder that does not exist; it is still listed, first and active,
    // with missing set and every read value left at zero or empty.
    test::writeFile(java->propsPath(), "level-name=future\n");
    world(java->dir() / "other", "Other", 5);
    auto [list, active] = listWorlds(*java);
    ASSERT_EQ(folders(list), (std::vector<std::string>{"future", "other"}));
    EXPECT_TRUE(list[0].missing && list[0].active);
    EXPECT_EQ(toJson(list[0])["missing"], true);
    EXPECT_TRUE(list[0].name.empty() && list[0].size == 0 && list[0].lastPlayed == 0);

    auto bedrock = server("bedrock");
    const fs::path worlds = bedrock->dir() / "worlds";
    for (const char* name : {"Bedrock level", "Bedrock level_nether"}) {
        test::writeFile(worlds / name / "level.dat", bedrockLevel(name, 100, {1, 21, 50, 7, 0}));
        // levelname.txt starts with a UTF-8 byte order mark and has spaces and a newline around
        // the name; the listing expects them stripped and this text to win over level.dat's
        // LevelName.
        test::writeFile(worlds / name / "levelname.txt", std::string("\xEF\xBB\xBF") + " 이름 " + name + "\n");
    }
    auto [beList, beActive] = listWorlds(*bedrock);
    // On Bedrock a folder ending in _nether is a world of its own, so both folders are listed and
    // neither has extra folders.
    EXPECT_EQ(beList.size(), 2u);
    EXPECT_EQ(beList[0].folder, "Bedrock level");
    EXPECT_EQ(beList[0].name, "이름 Bedrock level");
    EXPECT_EQ(beList[0].version, "1.21.50");
    EXPECT_EQ(beList[0].lastPlayed, 100000);
    EXPECT_EQ(beList[0].seed, "-7");
    EXPECT_TRUE(beList[0].extra.empty());
}

TEST_F(WorldOps, LevelDataIsReadAgainOnlyWhenLevelDatChanges) {
    auto s = server("paper");
    const fs::path folder = s->dir() / "world";
    world(folder, "First", 1000);
    EXPECT_EQ(worldInfoFromDir(folder, false).name, "First");
    // Same size, new modification time: read again.
    world(folder, "Secnd", 2000);
    // Pushing the time 5 seconds forward makes the change visible even where the filesystem's
    // timestamps are too coarse to tell two quick writes apart.
    fs::last_write_time(folder / "level.dat", fs::last_write_time(folder / "level.dat") + std::chrono::seconds(5));
    EXPECT_EQ(worldInfoFromDir(folder, false).name, "Secnd");
    // An unreadable level.dat lists with its modification time.
    test::writeFile(folder / "level.dat", "not nbt at all");
    const WorldInfo broken = worldInfoFromDir(folder, false);
    EXPECT_TRUE(broken.name.empty());
    // For a level.dat that cannot be parsed, lastPlayed falls back to the file's modification
    // time, converted from the file clock to system time and then to milliseconds.
    const auto mtime = std::chrono::file_clock::to_sys(fs::last_write_time(folder / "level.dat"));
    EXPECT_EQ(broken.lastPlayed,
              std::chrono::duration_cast<std::chrono::milliseconds>(mtime.time_since_epoch()).count());
}

TEST_F(WorldOps, BedrockLevelReaderAndEditionProbe) {
    const fs::path f = dir.path() / "be";
    test::writeFile(f / "level.dat", bedrockLevel("FromDat", 7, {1, 21}));
    // An empty levelname.txt does not override the name, so LevelName from level.dat is used.
    test::writeFile(f / "levelname.txt", "");
    BedrockLevelInfo info = readBedrockLevelInfo(f);
    EXPECT_FALSE(info.error);
    EXPECT_EQ(info.levelName, "FromDat");
    EXPECT_EQ(info.version, "");
    EXPECT_EQ(info.lastPlayed, 7000);
    // seedPresent comes from the RandomSeed field written by bedrockLevel.
    EXPECT_TRUE(info.seedPresent);

    // Two bytes are too short for the 8-byte header, so reading fails, yet levelname.txt still
    // supplies the name.
    test::writeFile(f / "level.dat", "\x01\x02");
    test::writeFile(f / "levelname.txt", "Named");
    info = readBedrockLevelInfo(f);
    ASSERT_TRUE(info.error);
    EXPECT_TRUE(info.error->message().starts_with("level.dat이 너무 짧아 8바이트 머리글도 없습니다.")) << info.error->message();
    EXPECT_EQ(info.levelName, "Named");

    // The header's length must be the rest of the file, to the byte.
    const std::string good = bedrockLevel("Sized", 7, {1, 21, 50});
    // One byte added and one byte dropped; in both cases the message gives good.size() - 8 as the
    // header's length and bad.size() - 8 as the real one, e.g. for a 60-byte good file the added
    // byte gives 52 against 53.
    for (const std::string& bad : {good + "x", good.substr(0, good.size() - 1)}) {
        test::writeFile(f / "level.dat", bad);
        info = readBedrockLevelInfo(f);
        ASSERT_TRUE(info.error);
        EXPECT_EQ(info.error->message(),
                  fmt::format("level.dat 머리글에 적힌 길이({}바이트)가 실제 내용 길이({}바이트)와 다릅니다. 월드가 손상되었을 "
                              "수 있으니 백업에서 복원하거나 게임에서 월드를 한 번 열었다가 닫아 주세요",
                              good.size() - 8, bad.size() - 8));
    }
    test::writeFile(f / "level.dat", good);
    EXPECT_EQ(readBedrockLevelInfo(f).version, "1.21.50");

    struct Case { std::vector<std::string> dirs; std::string level; std::string edition; };
    // The probe goes by folders first and then by level.dat's first bytes: region beside db reads
    // as Java, db alone as Bedrock, dimensions as Java, gzip magic bytes as Java, a file starting
    // \x0a\x01 as Bedrock, and an empty folder gives an empty edition.
    const Case cases[] = {
        {{"db", "region"}, "", "java"},
        {{"db"}, "", "bedrock"},
        {{"dimensions"}, "", "java"},
        {{}, "\x1f\x8b rest", "java"},
        {{}, "\x0a\x01 raw", "bedrock"},
        {{}, "", ""},
    };
    // n is incremented when the path is built, so the number printed on a failure is the case's
    // 1-based position.
    int n = 0;
    for (const auto& c : cases) {
        const fs::path w = dir.path() / ("probe" + std::to_string(n++));
        fs::create_directories(w);
        for (const auto& d : c.dirs) fs::create_directories(w / d);
        if (!c.level.empty()) test::writeFile(w / "level.dat", c.level);
        EXPECT_EQ(worldEdition(w), c.edition) << n;
    }
}

TEST_F(WorldOps, CreateWritesLevelKeysForTheGameVersion) {
    struct Case { std::string version; std::string type; std::string levelType; };
    // The game version decides how level-type is spelled: plain flat on 1.18.2, namespaced from
    // 1.20.1 and when the version is empty, largeBiomes on 1.16.5, normal for an unknown type and
    // default for an empty type on 1.12.
    const Case cases[] = {{"1.18.2", "flat", "flat"},          {"1.20.1", "flat", "minecraft:flat"},
                          {"", "flat", "minecraft:flat"},       {"1.16.5", "large_biomes", "largeBiomes"},
                          {"1.21", "nonsense", "minecraft:normal"}, {"1.12", "", "default"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.version + " " + c.type);
        auto s = server("paper", c.version);
        // A comment line and another key are written first, so the test can check that creating a
        // world rewrites only the level keys and keeps the rest of the file.
        test::writeFile(s->propsPath(), "#keep me\nmotd=hi\n");
        // Spaces and a trailing dot around the name and spaces around the seed are all trimmed, as
        // the next three checks show.
        auto made = createWorld(*s, "  새 월드. ", " 123 ", c.type);
        ASSERT_TRUE(made) << made.error().message();
        EXPECT_EQ(*made, "새 월드");
        auto props = s->loadProps();
        EXPECT_EQ(props->Get("level-name"), "새 월드");
        EXPECT_EQ(props->Get("level-seed"), "123");
        EXPECT_EQ(props->Get("level-type"), c.levelType);
        EXPECT_EQ(props->Get("motd"), "hi");
        EXPECT_NE(test::readFile(s->propsPath()).find("#keep me"), std::string::npos);
        // Creating only sets the properties; no folder is made, so the listing would show the new
        // world as missing until the server makes it.
        EXPECT_FALSE(fs::exists(s->dir() / "새 월드"));
    }
    auto s = server("paper", "1.21");
    world(s->dir() / "taken");
    EXPECT_EQ(createWorld(*s, "taken", "", "").error().message(), "같은 이름의 폴더가 이미 있습니다");
}

TEST_F(WorldOps, RenameMovesTheGroupAndFollowsTheActiveWorld) {
    auto s = server("paper");
    world(s->dir() / "world");
    world(s->dir() / "world_nether");
    world(s->dir() / "other");
    // Renaming world also moves world_nether to main_nether, and level-name follows because world
    // was the active world even though no server.properties existed.
    ASSERT_TRUE(renameWorld(*s, "world", "main"));
    EXPECT_TRUE(fs::exists(s->dir() / "main" / "level.dat"));
    EXPECT_TRUE(fs::exists(s->dir() / "main_nether" / "level.dat"));
    EXPECT_FALSE(fs::exists(s->dir() / "world_nether"));
    EXPECT_EQ(levelName(*s), "main");

    struct Case { std::string folder, newName, error; };
    // Cases in order: target already exists, source folder missing, a slash in the new name, a
    // source with ../ rejected by the same character rule, the reserved device name AUX, a name
    // that is also a server folder, and 61 characters.
    const Case cases[] = {{"main", "other", "같은 이름의 폴더가 이미 있습니다"},
                          {"gone", "fresh", "월드를 찾을 수 없습니다"},
                          {"main", "a/b", "월드 이름에는 < > : \" / \\ | ? * 를 쓸 수 없습니다"},
                          {"../main", "x", "월드 이름에는 < > : \" / \\ | ? * 를 쓸 수 없습니다"},
                          {"main", "AUX", "Windows에서 쓸 수 없는 이름입니다"},
                          {"main", "logs", "서버 폴더 이름과 겹쳐서 쓸 수 없습니다"},
                          {"main", std::string(61, 'x'), "월드 이름이 너무 깁니다"}};
    for (const auto& c : cases) {
        auto done = renameWorld(*s, c.folder, c.newName);
        ASSERT_FALSE(done) << c.folder << " → " << c.newName;
        EXPECT_EQ(done.error().message(), c.error);
    }
}

// The active world renamed while server.properties cannot be written: the
// request fails and the folders keep their names, or the next start would
// make a fresh world under the old name.
TEST_F(WorldOps, AnActiveRenameWhoseSettingsCannotBeSavedIsUndone) {
    auto s = server("paper");
    world(s->dir() / "world");
    world(s->dir() / "world_nether");
    test::writeFile(s->propsPath(), "level-name=world\n");
    // Only a rename whose path is server.properties fails with EACCES; every other file call gets
    // 0 and goes through, so the folder moves succeed and only saving the settings fails.
    platform::setFileFaultHook([&](platform::FileCall call, const fs::path& p) {
        return call == platform::FileCall::rename && p == s->propsPath() ? EACCES : 0;
    });
    auto done = renameWorld(*s, "world", "main");
    // The hook is cleared straight after the call so the checks below, and later tests, use real
    // file calls.
    platform::setFileFaultHook(nullptr);
    ASSERT_FALSE(done);
    EXPECT_TRUE(done.error().message().starts_with("server.properties를 저장하지 못했습니다")) << done.error().message();
    // Both the setting and the two folders are back under their old names, and neither main folder
    // is left behind.
    EXPECT_EQ(levelName(*s), "world");
    EXPECT_TRUE(fs::exists(s->dir() / "world" / "level.dat"));
    EXPECT_TRUE(fs::exists(s->dir() / "world_nether" / "level.dat"));
    EXPECT_FALSE(fs::exists(s->dir() / "main"));
    EXPECT_FALSE(fs::exists(s->dir() / "main_nether"));
}

TEST_F(WorldOps, CopyNamesTheCopyAndDeleteRefusesTheActiveWorld) {
    auto s = server("paper");
    world(s->dir() / "a");
    // session.lock must not be copied, while the region file must be copied with its content and
    // modification time.
    test::writeFile(s->dir() / "a" / "session.lock", "lock");
    test::writeFile(s->dir() / "a" / "region" / "r.0.0.mca", std::string(5000, 'x'));
    world(s->dir() / "a_the_end");
    // Backdating the region file by 48 hours lets the copy's timestamp be told apart from one set
    // at copy time.
    const auto old = fs::last_write_time(s->dir() / "a" / "region" / "r.0.0.mca") - std::chrono::hours(48);
    fs::last_write_time(s->dir() / "a" / "region" / "r.0.0.mca", old);

    auto first = copyWorld(*s, "a", "");
    ASSERT_TRUE(first) << first.error().message();
    EXPECT_EQ(*first, "a_복사본");
    EXPECT_EQ(test::readFile(s->dir() / "a_복사본" / "region" / "r.0.0.mca"), std::string(5000, 'x'));
    EXPECT_EQ(fs::last_write_time(s->dir() / "a_복사본" / "region" / "r.0.0.mca"), old);
    EXPECT_FALSE(fs::exists(s->dir() / "a_복사본" / "session.lock"));
    EXPECT_TRUE(fs::exists(s->dir() / "a_복사본_the_end" / "level.dat"));
    // A name of only a space counts as empty, and since a_복사본 now exists the next free name counts
    // from 2.
    EXPECT_EQ(*copyWorld(*s, "a", " "), "a_복사본_2");
    EXPECT_EQ(*copyWorld(*s, "a", "b"), "b");
    EXPECT_EQ(copyWorld(*s, "a", "b").error().message(), "같은 이름의 폴더가 이미 있습니다");
    EXPECT_EQ(copyWorld(*s, "zzz", "").error().message(), "월드를 찾을 수 없습니다");
    // No busy label is left after any of these copies, including the two that failed.
    EXPECT_TRUE(s->busy().empty());

    ASSERT_TRUE(s->setBusy("백업 중"));
    // While another job holds the server, the copy is refused, the job's label stays as it was and
    // no folder is created.
    EXPECT_EQ(copyWorld(*s, "a", "c").error().message(), "다른 작업이 진행 중입니다");
    EXPECT_EQ(s->busy(), "백업 중");
    EXPECT_FALSE(fs::exists(s->dir() / "c"));
    s->setBusy("");

    test::writeFile(s->propsPath(), "level-name=a\n");
    // Copying the active world of a stopped server is fine; deleting it never is.
    EXPECT_TRUE(copyWorld(*s, "a", "d"));
    EXPECT_EQ(deleteWorld(*s, "a").error().message(),
              "지금 사용 중인 월드는 지울 수 없습니다. 다른 월드를 먼저 사용하도록 바꿔 주세요");
    // Deleting removes the whole group, main folder and _the_end folder alike, and deleting it
    // again finds nothing.
    ASSERT_TRUE(deleteWorld(*s, "a_복사본"));
    EXPECT_FALSE(fs::exists(s->dir() / "a_복사본"));
    EXPECT_FALSE(fs::exists(s->dir() / "a_복사본_the_end"));
    EXPECT_EQ(deleteWorld(*s, "a_복사본").error().message(), "월드를 찾을 수 없습니다");

    ASSERT_TRUE(activateWorld(*s, "b"));
    EXPECT_EQ(levelName(*s), "b");
    EXPECT_EQ(activateWorld(*s, "nowhere").error().message(), "월드를 찾을 수 없습니다");
}

TEST_F(WorldOps, ARunningServerRefusesChangesToItsWorld) {
    auto s = server("paper");
    world(s->dir() / "world");
    world(s->dir() / "spare");
    s->setStatus(status::kRunning);
    // With the server running, activating or creating fails with a ServerRunning error whatever
    // the target, while renaming or copying the active world fails with its own messages.
    EXPECT_TRUE(has<ServerRunning>(activateWorld(*s, "spare").error()));
    EXPECT_TRUE(has<ServerRunning>(createWorld(*s, "fresh", "", "").error()));
    EXPECT_EQ(renameWorld(*s, "world", "x").error().message(), "서버를 끈 뒤에 사용 중인 월드의 이름 변경할 수 있습니다");
    EXPECT_EQ(copyWorld(*s, "world", "x").error().message(), "서버를 끈 뒤에 사용 중인 월드를 복제할 수 있습니다");
    // Other worlds may change while it runs.
    EXPECT_TRUE(renameWorld(*s, "spare", "spare2"));
    EXPECT_TRUE(copyWorld(*s, "spare2", ""));
}

}  // namespace
}  // namespace bv
