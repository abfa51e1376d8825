// Worlds brought in from archives, received folders and the game's saves,
// on folders made by the test.
#include "content/world_import.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "core/paths.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using test::fileItem;
using test::folderItem;
using test::symlinkItem;

class WorldImport : public ::testing::Test {
protected:
    // Creates a folder named after the type and a server of that type living in it.
    std::shared_ptr<Server> server(const std::string& type) {
        fs::create_directories(dir.path() / type);
        return test::makeServer(host, type, type, dir.path() / type);
    }
    fs::path zip(const std::string& name, const std::vector<test::ArchiveItem>& items) {
        const fs::path path = dir.path() / name;
        test::writeZip(path, items);
        return path;
    }
    Result<std::string> importZip(Server& s, const fs::path& archive, const std::string& fallback = "upload") {
        // Unpacking goes through dir/scratch, which expectNoLeftovers requires to be gone
        // afterwards.
        return importWorldZip(s, archive, fallback, dir.path() / "scratch");
    }
    // Nothing of a failed import is left behind.
    void expectNoLeftovers(Server& s, size_t worlds) {
        // Only directories count, so plain files in the worlds root do not change the world count.
        EXPECT_FALSE(fs::exists(dir.path() / "scratch"));
        size_t n = 0;
        for (auto& e : fs::directory_iterator(worldsRoot(s))) n += e.is_directory();
        EXPECT_EQ(n, worlds);
    }

    test::TempDir dir;
    test::TestServerHost host{"/data"};
};

TEST_F(WorldImport, TheShallowestLevelDatIsTheWorldAndKeepsItsName) {
    auto s = server("paper");
    // backup/level.dat lies deeper than MyWorld/level.dat, so MyWorld is the world root; the
    // __MACOSX copy is ignored and readme.txt, outside the world, is not copied.
    auto got = importZip(*s, zip("a.zip", {fileItem("MyWorld/backup/level.dat", "old"),
                                            fileItem("MyWorld/level.dat", "new"),
                                            fileItem("MyWorld/region/r.0.0.mca", "mca"),
                                            fileItem("__MACOSX/MyWorld/._level.dat", "junk"),
                                            fileItem("readme.txt", "hi")}));
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, "MyWorld");
    EXPECT_EQ(test::readFile(s->dir() / "MyWorld" / "level.dat"), "new");
    // Everything under the world root is kept, including the deeper level.dat.
    EXPECT_EQ(test::readFile(s->dir() / "MyWorld" / "backup" / "level.dat"), "old");
    EXPECT_FALSE(fs::exists(s->dir() / "readme.txt"));
    // Again: a free name, never over the first.
    EXPECT_EQ(*importZip(*s, dir.path() / "a.zip"), "MyWorld_2");
    // At the top of the archive the upload's own name is used.
    EXPECT_EQ(*importZip(*s, zip("b.zip", {fileItem("level.dat", "x")}), "Survival.mcworld"), "Survival");
    // MyWorld, MyWorld_2 and Survival; ".mcworld" is dropped from the upload's name.
    expectNoLeftovers(*s, 3);
}

TEST_F(WorldImport, RefusesArchivesWithoutAWorldOrOfTheOtherEdition) {
    auto java = server("paper");
    auto bedrock = server("bedrock");
    struct Case { Server* target; std::vector<test::ArchiveItem> items; std::string error; };
    // A level.dat only under __MACOSX counts as no world; db beside level.dat marks a bedrock
    // world; with region also present the world counts as Java even though db exists.
    const Case cases[] = {
        {java.get(), {fileItem("__MACOSX/w/level.dat", "x")}, "zip 안에 마인크래프트 월드(level.dat)가 없습니다"},
        {java.get(), {fileItem("level.dat", "x"), fileItem("db/CURRENT", "x")},
         "이 월드는 베드락 에디션 월드라서 자바 서버에서 쓸 수 없습니다. 베드락 서버를 만들어 넣어 주세요"},
        {bedrock.get(), {fileItem("w/level.dat", "x"), fileItem("w/region/r", "x"), fileItem("w/db/x", "x")},
         "이 월드는 자바 에디션 월드라서 베드락 서버에서 쓸 수 없습니다"},
    };
    for (const auto& c : cases) {
        auto got = importZip(*c.target, zip("c.zip", c.items));
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), c.error);
    }
    test::writeFile(dir.path() / "notzip.zip", "PK but not really");
    // A file beginning "PK" that is no real zip fails to open.
    EXPECT_EQ(importZip(*java, dir.path() / "notzip.zip").error().message(), "zip 파일을 열 수 없습니다");
    // After all refusals neither worlds nor the scratch folder remain.
    expectNoLeftovers(*java, 0);
}

TEST_F(WorldImport, ABedrockArchiveAtTheTopTakesItsNameFromLevelnameTxt) {
    auto s = server("bedrock");
    // The name in levelname.txt loses its UTF-8 byte-order mark and surrounding spaces and
    // newline.
    auto got = importZip(*s, zip("x.mcworld", {fileItem("levelname.txt", "\xEF\xBB\xBF 내 섬 \n"),
                                               fileItem("level.dat", "\x0a"), fileItem("db/CURRENT", "x")}),
                         "x");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, "내 섬");
    // Bedrock worlds are placed under the server's worlds folder.
    EXPECT_TRUE(fs::exists(s->dir() / "worlds" / "내 섬" / "db" / "CURRENT"));
}

// Entries that would write outside the world, links, and archives that
// unpack to far more than they weigh are refused and leave nothing behind.
TEST_F(WorldImport, HostileArchivesLeaveNothingBehind) {
    auto s = server("paper");
    // A dot-dot escape, an absolute path, and a file written through a symlink that points at
    // /etc.
    const std::vector<std::vector<test::ArchiveItem>> hostile = {
        {fileItem("w/level.dat", "x"), fileItem("w/../../escaped.txt", "x")},
        {fileItem("w/level.dat", "x"), fileItem("/tmp/absolute-world-entry.txt", "x")},
        {fileItem("w/level.dat", "x"), symlinkItem("w/link", "/etc"), fileItem("w/link/passwd", "x")},
    };
    // Each archive must be refused, and the scratch folder and worlds root must be left as they
    // were.
    for (const auto& items : hostile) {
        EXPECT_FALSE(importZip(*s, zip("h.zip", items)));
        expectNoLeftovers(*s, 0);
    }
    EXPECT_FALSE(fs::exists(dir.path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/tmp/absolute-world-entry.txt"));
}

TEST_F(WorldImport, UploadPathsAreCleanedAsIfRooted) {
    struct Case { std::string in; std::optional<std::string> out; };
    // Backslashes become slashes, leading dot-dots and slashes drop away as if under a root, and
    // drive letters, empty results, "?" and "|" give nullopt.
    const Case cases[] = {{"My World/level.dat", "My World/level.dat"},
                          {"a\\b\\c.mca", "a/b/c.mca"},
                          {"../../etc/passwd", "etc/passwd"},
                          {"/abs/./x", "abs/x"},
                          {"C:/Users/x", std::nullopt},
                          {"c:level.dat", std::nullopt},
                          {"..", std::nullopt},
                          {"", std::nullopt},
                          {"./", std::nullopt},
                          {"w/a?b", std::nullopt},
                          {"w/a|b", std::nullopt}};
    for (const auto& c : cases) EXPECT_EQ(cleanRelPath(c.in), c.out) << c.in;
}

TEST_F(WorldImport, AReceivedFolderMovesIntoPlace) {
    auto s = server("paper");
    const fs::path received = dir.path() / "received";
    test::writeFile(received / "Skyblock" / "level.dat", "\x1f\x8b");
    test::writeFile(received / "Skyblock" / "region" / "r.0.0.mca", "mca");
    // The folder inside the received one holds level.dat, so it becomes the world and keeps its
    // name.
    auto got = importWorldDir(*s, received, "fallback");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, "Skyblock");
    EXPECT_EQ(test::readFile(s->dir() / "Skyblock" / "region" / "r.0.0.mca"), "mca");

    // With Skyblock moved out, only other.txt remains and no level.dat is found.
    test::writeFile(received / "other.txt", "x");
    EXPECT_EQ(importWorldDir(*s, received, "f").error().message(),
              "폴더 안에 마인크래프트 월드(level.dat)가 없습니다. 월드 폴더를 통째로 넣어 주세요");
    // level.dat with a db folder beside it is a bedrock layout, refused for a paper server.
    test::writeFile(received / "level.dat", "\x0a plain");
    fs::create_directories(received / "db");
    EXPECT_EQ(importWorldDir(*s, received, "f").error().message(),
              "이 월드는 베드락 에디션 월드라서 자바 서버에서 쓸 수 없습니다. 베드락 서버를 만들어 넣어 주세요");
}

TEST_F(WorldImport, SavesComeFromTheGameFolderInTheHomeFolder) {
    // HOME is process-wide, so its old value is saved here and restored at the end.
    const char* oldHome = std::getenv("HOME");
    const std::string saved = oldHome ? oldHome : "";
    setenv("HOME", pathText(dir.path() / "home").c_str(), 1);
    const fs::path saves = dir.path() / "home" / ".minecraft" / "saves";
    EXPECT_EQ(savesDir(), saves);
    // A saves folder that does not exist lists as empty.
    EXPECT_TRUE(listSaves().empty());
    test::writeFile(saves / "Solo" / "level.dat", "x");
    test::writeFile(saves / "Solo" / "session.lock", "x");
    fs::create_directories(saves / "NoLevel");
    const auto list = listSaves();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].folder, "Solo");
    // The two one-byte files give size 2; NoLevel has no level.dat and is not listed.
    EXPECT_EQ(list[0].size, 2);

    EXPECT_EQ(savePath("../Solo").error().message(), "잘못된 월드 이름");
    EXPECT_EQ(savePath("NoLevel").error().message(), "싱글플레이 월드를 찾을 수 없습니다");
    auto s = server("paper");
    auto got = importSave(*s, "Solo");
    ASSERT_TRUE(got) << got.error().message();
    EXPECT_EQ(*got, "Solo");
    EXPECT_TRUE(fs::exists(s->dir() / "Solo" / "level.dat"));
    // session.lock is left behind when the save is copied.
    EXPECT_FALSE(fs::exists(s->dir() / "Solo" / "session.lock"));
    // A second import of the same save takes the next free name.
    EXPECT_EQ(*importSave(*s, "Solo"), "Solo_2");
    EXPECT_TRUE(s->busy().empty());
    if (oldHome) setenv("HOME", saved.c_str(), 1); else unsetenv("HOME");
}

}  // namespace
}  // namespace bv
