// World names and the folders that make up a server's worlds, on server
// folders made by the test.
#include "content/worlds.h"

#include <gtest/gtest.h>

#include <string>

#include "core/paths.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

TEST(CleanWorldName, AcceptsOrSaysWhy) {
    const std::string sixty(60, 'a');
    // Each of these syllables is 3 bytes in UTF-8, so this name is 180 bytes but only 60
    // characters; it passes and one more fails, so the limit counts characters.
    const std::string korean60 = [] { std::string s; for (int i = 0; i < 60; ++i) s += "월"; return s; }();
    struct Case { std::string in; std::string out; std::string error; };
    const Case cases[] = {
        {"  My World.. ", "My World", ""},
        {"world", "world", ""},
        {"COM5", "COM5", ""},
        {"LPT4", "LPT4", ""},
        {sixty, sixty, ""},
        {korean60, korean60, ""},
        {"", "", "월드 이름을 입력해 주세요"},
        {" . ", "", "월드 이름을 입력해 주세요"},
        {"..", "", "월드 이름을 입력해 주세요"},
        {sixty + "a", "", "월드 이름이 너무 깁니다"},
        {korean60 + "월", "", "월드 이름이 너무 깁니다"},
        {"con", "", "Windows에서 쓸 수 없는 이름입니다"},
        {"CON.old", "", "Windows에서 쓸 수 없는 이름입니다"},
        {"Lpt3", "", "Windows에서 쓸 수 없는 이름입니다"},
        {"Plugins", "", "서버 폴더 이름과 겹쳐서 쓸 수 없습니다"},
        {"BACKUPS", "", "서버 폴더 이름과 겹쳐서 쓸 수 없습니다"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        auto got = cleanWorldName(c.in);
        if (c.error.empty()) {
            ASSERT_TRUE(got) << got.error().message();
            EXPECT_EQ(*got, c.out);
        } else {
            ASSERT_FALSE(got) << *got;
            EXPECT_EQ(got.error().message(), c.error);
        }
    }
    // Line breaks and tabs are refused with the same message as the listed characters.
    for (const char* bad : {"a<b", "a>b", "a:b", "a\"b", "a/b", "a\\b", "a|b", "a?b", "a*b", "a\rb", "a\nb", "a\tb", "../x"}) {
        SCOPED_TRACE(bad);
        auto got = cleanWorldName(bad);
        ASSERT_FALSE(got);
        EXPECT_EQ(got.error().message(), "월드 이름에는 < > : \" / \\ | ? * 를 쓸 수 없습니다");
    }
}

class Worlds : public ::testing::Test {
protected:
    std::shared_ptr<Server> server(const std::string& type) {
        fs::create_directories(dir.path() / type);
        return test::makeServer(host, type, type, dir.path() / type);
    }
    static void world(const fs::path& folder) { test::writeFile(folder / "level.dat", "x"); }

    test::TempDir dir;
    test::TestServerHost host{"/data"};
};

TEST_F(Worlds, TheActiveWorldAndItsGroupFollowTheEdition) {
    auto java = server("paper");
    EXPECT_EQ(worldsRoot(*java), java->dir());
    EXPECT_EQ(levelName(*java), "world");
    // The default name is reported even before any folder exists, and worldDirs lists only folders
    // that exist.
    EXPECT_TRUE(worldDirs(*java).empty());
    world(java->dir() / "world");
    world(java->dir() / "world_the_end");
    EXPECT_EQ(worldDirs(*java), (std::vector<std::string>{"world", "world_the_end"}));
    test::writeFile(java->propsPath(), "level-name=survival\n");
    EXPECT_EQ(levelName(*java), "survival");
    // With level-name changed to survival, the existing world folders are not its group, so the
    // list is empty; an empty level-name falls back to world.
    EXPECT_TRUE(worldDirs(*java).empty());
    test::writeFile(java->propsPath(), "level-name=\n");
    EXPECT_EQ(levelName(*java), "world");

    auto bedrock = server("bedrock");
    EXPECT_EQ(worldsRoot(*bedrock), bedrock->dir() / "worlds");
    EXPECT_EQ(levelName(*bedrock), "Bedrock level");
    world(bedrock->dir() / "worlds" / "Bedrock level");
    world(bedrock->dir() / "worlds" / "Bedrock level_nether");
    // On Bedrock the _nether folder is not grouped with its world, unlike the Java _the_end folder
    // above.
    EXPECT_EQ(worldDirs(*bedrock), std::vector<std::string>{"Bedrock level"});
    EXPECT_EQ(worldGroup(*bedrock, "Bedrock level"), std::vector<std::string>{"Bedrock level"});
}

TEST_F(Worlds, AFreeNameCountsFromTwoAndDimensionFoldersTakeTheirWorldsName) {
    auto java = server("paper");
    world(java->dir() / "world");
    world(java->dir() / "world_2");
    // world_2 is taken, so counting from 2 gives world_3.
    EXPECT_EQ(uniqueWorldName(*java, "world"), "world_3");
    fs::create_directories(java->dir() / "lone_nether");
    // A lone_nether folder alone is enough to take the name lone, since creating lone would make
    // it that world's dimension folder.
    EXPECT_EQ(uniqueWorldName(*java, "lone"), "lone_2");
    EXPECT_EQ(uniqueWorldName(*java, "새 월드"), "새 월드");
    // An invalid name such as con falls back to world, which then needs a number like any other
    // taken name.
    EXPECT_EQ(uniqueWorldName(*java, "con"), "world_3");

    auto bedrock = server("bedrock");
    fs::create_directories(bedrock->dir() / "worlds" / "lone_nether");
    // Bedrock has no dimension folders, so lone_nether does not block lone there.
    EXPECT_EQ(uniqueWorldName(*bedrock, "lone"), "lone");
}

TEST_F(Worlds, PathsStayInsideTheWorldsRoot) {
    auto java = server("paper");
    // The name is trimmed before it is joined to the worlds root.
    EXPECT_EQ(*worldPath(*java, " world. "), java->dir() / "world");
    // A parent step, an absolute path, a path that climbs out after going in, and an empty name
    // all get no path.
    for (const char* bad : {"../escape", "/abs", "a/../../b", ""}) EXPECT_FALSE(worldPath(*java, bad)) << bad;
    const Error running = serverRunningError();
    EXPECT_TRUE(has<ServerRunning>(running));
}

}  // namespace
}  // namespace bv
