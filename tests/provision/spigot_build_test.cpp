// Building Spigot with our fake BuildTools, where the build folder goes, and
// the leftovers the Java dialog lists and deletes.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include "core/paths.h"
#include "provision/build_tools.h"
#include "provision/install.h"
#include "provision/install_routes.h"
#include "provision/run_tool.h"
#include "provision/spigot_tools.h"
#include "tests/fakes/install_fixture.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using test::readFile;
using Strings = std::vector<std::string>;
namespace fs = std::filesystem;

// Progress text that the queued server's summary events must carry, matched together with progress
// 0.02 in the test of two builds at once.
constexpr const char* kWaitingText = "다른 Spigot 서버의 빌드가 끝나기를 기다리는 중…";

// Every test here needs a JDK, so SetUp skips when `java` is empty; GTEST_SKIP in SetUp also skips
// the test body. Otherwise SetUp loads the fake BuildTools jar into the fakes, and the builds run
// that jar.
class Spigot : public test::InstallFixture {
protected:
    void SetUp() override {
        if (java.empty()) GTEST_SKIP() << "no JDK on this machine";
        fakes.setBuildTools(readFile(BV_FAKE_BUILD_TOOLS_JAR));
    }
    // Console time of the first line that starts with `prefix`, or -1.
    static int64_t lineTime(Server& s, const std::string& prefix) {
        // Lines are scanned in console order, so the earliest match wins. The -1 result lets the
        // polling loop in the concurrent test keep waiting until the line shows up.
        for (const auto& l : s.console().lines())
            if (l.s.starts_with(prefix)) return l.t;
        return -1;
    }
    // Points XDG_CACHE_HOME at a folder under tmp, so the user-cache fallback and the leftovers
    // listing only ever see paths inside the test folder.
    test::EnvGuard cache{"XDG_CACHE_HOME", pathText(tmp / "xdg-cache")};
};

// Happy path. The install ends "stopped", the jar holds the fake's output for the chosen version,
// and launch is set to run spigot.jar. BuildTools.jar stays in the build folder, but no "out"
// folder is left behind.
TEST_F(Spigot, BuildsAndMovesTheJarIntoTheServerFolder) {
    auto s = addServer("s", "spigot", "1.21.4");
    Install(s);
    ASSERT_EQ(s->status(), "stopped") << s->lastError();
    EXPECT_EQ(readFile(s->dir() / "spigot.jar"), "spigot 1.21.4");
    EXPECT_EQ(s->config().launch, (std::vector<std::string>{"-jar", "spigot.jar"}));
    // tmp/data has no blanks, so the build runs under the data folder's cache/buildtools and not
    // in the user cache.
    const fs::path folder = tmp / "data" / "cache" / "buildtools";
    EXPECT_TRUE(fs::exists(folder / "BuildTools.jar"));
    EXPECT_FALSE(fs::exists(folder / "out"));
    // Console lines carry a stream prefix: "sys|" for the app's own notices, "out|" for the tool's
    // output.
    EXPECT_TRUE(hasLine(*s, "sys|Spigot을 직접 빌드합니다. 컴퓨터에 따라 5~15분 걸립니다."));
    EXPECT_TRUE(hasLine(*s, "out|Attempting to build version: '1.21.4'"));
}

TEST_F(Spigot, FailedBuildFailsTheInstall) {
    // Makes the fake tool exit with status 1. The install must then end install_failed, with the
    // install-failure and build-failure prefixes on the error, and no jar in the server folder.
    test::EnvGuard exit("BV_FAKE_TOOL_EXIT", "1");
    auto s = addServer("s", "spigot", "1.21.4");
    Install(s);
    EXPECT_EQ(s->status(), "install_failed");
    EXPECT_TRUE(s->lastError().starts_with("설치 실패: Spigot 빌드 실패: ")) << s->lastError();
    EXPECT_FALSE(fs::exists(s->dir() / "spigot.jar"));
}

TEST_F(Spigot, TwoBuildsAtOnceRunOneAfterTheOther) {
    // Stretches each fake build to 1500 ms, so b's install arrives while a is still building.
    test::EnvGuard slow("BV_FAKE_BUILD_MS", "1500");
    auto a = addServer("a", "spigot", "1.21.4");
    auto b = addServer("b", "spigot", "1.20.4");
    std::thread first([&] { Install(a); });
    while (lineTime(*a, "Attempting to build") < 0) std::this_thread::sleep_for(10ms);
    // b starts only once a has printed "Attempting to build", so a already holds the build and b
    // is the one that must wait.
    std::thread second([&] { Install(b); });
    first.join();
    second.join();
    ASSERT_EQ(a->status(), "stopped") << a->lastError();
    ASSERT_EQ(b->status(), "stopped") << b->lastError();
    // Only the server that waited gets the queue notice; a ran straight through.
    EXPECT_TRUE(hasLine(*b, "sys|다른 Spigot 서버를 빌드하고 있습니다. 그 빌드가 끝나면 이어서 시작합니다."));
    EXPECT_FALSE(hasLine(*a, "sys|다른 Spigot 서버를 빌드하고 있습니다. 그 빌드가 끝나면 이어서 시작합니다."));
    // summaries("b") are b's progress events. At least one of them must show the waiting text at
    // progress 0.02.
    const auto events = summaries("b");
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const nlohmann::json& e) {
        return e["progressText"] == kWaitingText && e["progress"] == 0.02;
    }));
    // b's build starts only after a's has finished.
    EXPECT_GE(lineTime(*b, "Attempting to build"), lineTime(*a, "Success!"));
    // b's jar holds its own version, so the shared build folder did not hand b the jar that a
    // built.
    EXPECT_EQ(readFile(b->dir() / "spigot.jar"), "spigot 1.20.4");
}

// "my data" contains a blank, which buildToolsDir refuses, so it falls back to XDG_CACHE_HOME's
// buildtools folder. The .write-test probe must not be left in that folder.
TEST_F(Spigot, DataFolderWithBlanksBuildsInTheUserCache) {
    fs::create_directories(tmp / "my data");
    App spaced(tmp / "my data", "");
    auto r = buildToolsDir(spaced.base());
    ASSERT_TRUE(r) << r.error().message();
    EXPECT_EQ(*r, tmp / "xdg-cache" / "NorvaleBrightvane" / "buildtools");
    EXPECT_FALSE(fs::exists(*r / ".write-test"));

    // The config is filled in by hand because this server belongs to the second App, not the
    // fixture's app. javaPath reuses the fixture's JDK.
    ServerConfig c;
    c.id = "s";
    c.name = "s";
    c.type = "spigot";
    c.mcVersion = "1.21.4";
    c.dir = "servers/s";
    c.javaPath = java.string();
    auto s = spaced.addServer(c);
    Install(s);
    ASSERT_EQ(s->status(), "stopped") << s->lastError();
    // The notice names the fallback folder that buildToolsDir returned, so the user sees where the
    // build actually ran.
    EXPECT_TRUE(hasLine(*s, "sys|데이터 폴더 경로에 BuildTools가 허용하지 않는 문자(공백, 괄호, 한글 등)가 있어서 " +
                                pathText(*r) + " 에서 빌드합니다. 완성된 파일은 서버 폴더로 옮깁니다."));
}

// Both the data folder and the cache path contain blanks, so only the shared folder can still be a
// candidate. The constructor creates base so that the lookup starts from an existing folder.
class SpigotToolsFallback : public test::InstallFixture {
protected:
    SpigotToolsFallback() { fs::create_directories(base()); }
    // Blanks keep BuildTools out of both the data folder and the user's cache.
    fs::path base() { return tmp / "my data"; }
    test::EnvGuard cache{"XDG_CACHE_HOME", pathText(tmp / "xdg cache")};
};

// With the data folder and the user's cache both refused, the build falls
// back to the shared temporary folder, but only to a folder of ours alone.
TEST_F(SpigotToolsFallback, SharedFolderIsUsedOnlyWhenItIsOursAlone) {
    // shared is recreated for every case with mode 01777, sticky and writable by all. ours and
    // build are the two levels the lookup may create inside it.
    const fs::path shared = tmp / "shared-tmp";
    const fs::path ours = shared / "NorvaleBrightvane";
    const fs::path build = ours / "buildtools";
    // Only root can hand a folder to another user. Without root, the "another user's" case leaves
    // a folder that we own, so the test expects it to be used (used = !root).
    const bool root = ::geteuid() == 0;
    // prepare sets up the folder state before the lookup; used says whether build must come back
    // as the chosen folder.
    struct Case {
        std::string what;
        std::function<void()> prepare;
        bool used;
    };
    const std::vector<Case> cases = {
        {"made fresh", [] {}, true},
        {"already ours", [&] { fs::create_directories(build); }, true},
        {"open to everyone", [&] {
             fs::create_directories(build);
             // 0777 on the outer level alone is enough to reject the whole path.
             fs::permissions(ours, fs::perms(0777), fs::perm_options::replace);
         }, false},
        {"group may write", [&] {
             fs::create_directories(build);
             // The group write bit on the inner folder is enough for a refusal, even though the
             // outer level is fine.
             fs::permissions(build, fs::perms(0775), fs::perm_options::replace);
         }, false},
        {"a link to a folder of ours", [&] {
             fs::create_directories(tmp / "elsewhere" / "buildtools");
             // The link's target is an ordinary folder of ours with buildtools inside, so this
             // case is refused only because ours is a symbolic link.
             fs::create_symlink(tmp / "elsewhere", ours);
         }, false},
        {"another user's", [&] {
             fs::create_directories(build);
             if (root) {
                 ASSERT_EQ(::chown(build.c_str(), 65534, 65534), 0);
             }
         }, !root},
    };
    // Each case starts from an empty shared folder, so folders made by one case cannot affect the
    // next.
    for (const auto& c : cases) {
        fs::remove_all(shared);
        fs::create_directories(shared);
        fs::permissions(shared, fs::perms(01777), fs::perm_options::replace);
        c.prepare();
        // The candidate list and the chosen folder must agree: build is listed exactly when
        // buildToolsDir returns it.
        const auto candidates = buildToolsCandidates(base());
        const bool listed = std::find(candidates.begin(), candidates.end(), build) != candidates.end();
        auto dir = buildToolsDir(base());
        if (c.used) {
            ASSERT_TRUE(dir) << c.what << ": " << dir.error().message();
            EXPECT_EQ(*dir, build) << c.what;
            EXPECT_TRUE(listed) << c.what;
            // A folder that is used ends at 0755 on both levels, whether this run created it or it
            // already existed.
            for (const auto& level : {ours, build})
                EXPECT_EQ(fs::status(level).permissions(), fs::perms(0755)) << c.what;
        } else {
            // On refusal the error starts with the folder-not-found message, and no .write-test
            // probe is left inside the refused folder.
            ASSERT_FALSE(dir) << c.what << ": " << pathText(*dir);
            EXPECT_TRUE(dir.error().message().starts_with("Spigot을 빌드할 폴더를 찾지 못했습니다.")) << c.what;
            EXPECT_FALSE(listed) << c.what;
            EXPECT_FALSE(fs::exists(build / ".write-test")) << c.what;
        }
    }
}

// The built jar often lives on another file system than the server folder.
TEST(MoveFile, CopyAcrossFileSystemsIsNotWritableByOthers) {
    test::TempDir target;
    struct stat here {}, shm {};
    // Equal st_dev means one file system, where a plain rename would work and the copy path would
    // never run, so the test skips.
    if (::stat("/dev/shm", &shm) != 0 || ::stat(target.path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    const fs::path source = fs::path("/dev/shm") / ("bv-move-" + target.path().filename().string());
    test::writeFile(source, "spigot");
    // Starting at 0600 shows that the 0644 result comes from moveFile and is not copied from the
    // source's mode.
    fs::permissions(source, fs::perms(0600), fs::perm_options::replace);
    const Status moved = moveFile(source, target / "spigot.jar");
    std::error_code ec;
    // Removed before the asserts, because a failing ASSERT returns early and would otherwise leave
    // the file in /dev/shm. The error_code form does not throw when moveFile already removed it.
    fs::remove(source, ec);
    ASSERT_TRUE(moved) << moved.error().message();
    EXPECT_EQ(test::readFile(target / "spigot.jar"), "spigot");
    EXPECT_EQ(fs::status(target / "spigot.jar").permissions(), fs::perms(0644));
    EXPECT_FALSE(fs::exists(source));
    EXPECT_FALSE(fs::exists(target / "spigot.jar.tmp"));
}

// Plain ASCII paths pass on Unix and Windows, including a drive colon. A blank, Hangul,
// parentheses, a colon in a Unix path, or a folder named after a sync service makes the path fail.
TEST(BuildToolsPath, AcceptsOnlyPlainAsciiOutsideSyncedFolders) {
    struct Case {
        const char* path;
        bool ok;
    } cases[] = {
        {"/home/user/.local/share/bv-data/cache/buildtools", true},
        {"C:\\Brightvane\\cache\\buildtools", true},
        {"C:\\Program Files\\x", false},
        {"/tmp/서버/cache", false},
        {"/tmp/a(1)/cache", false},
        {"/home/u/OneDrive/bv", false},
        {"/home/u/Dropbox/bv", false},
        {"/tmp/a:b", false},
    };
    for (const auto& c : cases) EXPECT_EQ(buildToolsPathOK(c.path), c.ok) << c.path;
}

// labels() turns each leftover into "kind label", adding " outside" for entries outside the data
// folder, so one vector comparison checks kinds, names and placement.
class SpigotTools : public test::InstallFixture {
protected:
    test::EnvGuard cache{"XDG_CACHE_HOME", pathText(tmp / "xdg-cache")};
    fs::path base() { return tmp / "data"; }
    Strings labels() {
        Strings out;
        for (const auto& t : spigotTools(base())) out.push_back(t.kind + " " + t.label + (t.outside ? " outside" : ""));
        return out;
    }
};

// Before anything exists, the route answers an empty items list and spigotServers false.
TEST_F(SpigotTools, ListsAndDeletesTheLeftovers) {
    httplib::Request req;
    httplib::Response listed;
    getSpigotTools(*app, req, listed);
    EXPECT_EQ(nlohmann::json::parse(listed.body), nlohmann::json({{"items", nlohmann::json::array()}, {"spigotServers", false}}));

    addServer("s", "spigot", "1.21.4");
    test::writeFile(base() / "cache" / "buildtools" / "BuildTools.jar", "12345");
    test::writeFile(tmp / "xdg-cache" / "NorvaleBrightvane" / "buildtools" / "work" / "a", "1");
    test::writeFile(base() / "runtime" / "jdk-21" / "bin" / "java", "");
    test::writeFile(base() / "runtime" / "jdk-17" / "notes.txt", "x");
    EXPECT_EQ(labels(), (Strings{"cache BuildTools 캐시", "cache BuildTools 캐시 (데이터 폴더 밖) outside",
                                 "jdk JDK", "jdk Java 21 JDK"}));
    // front() is the data folder's BuildTools cache; 5 is the byte count of the "12345" written to
    // BuildTools.jar.
    EXPECT_EQ(spigotTools(base()).front().size, 5);

    httplib::Response deleted;
    postSpigotToolsDelete(*app, req, deleted);
    EXPECT_EQ(deleted.status, 200);
    EXPECT_EQ(nlohmann::json::parse(deleted.body)["items"], nlohmann::json::array());
    EXPECT_FALSE(fs::exists(tmp / "xdg-cache" / "NorvaleBrightvane"));  // the emptied parent goes too
    EXPECT_FALSE(fs::exists(base() / "runtime" / "jdk-21"));
}

// Holding spigotBuildMutex stands in for a running build, and a running server whose javaPath lies
// inside jdk-21 blocks that JDK's deletion.
TEST_F(SpigotTools, DeletionWaitsForNothingAndSparesKitsInUse) {
    test::writeFile(base() / "runtime" / "jdk-21" / "bin" / "java", "");
    {
        // If the route waited for this lock, the call would not return while this same thread
        // holds it. The 400 shows the route refuses at once and leaves the JDK in place.
        std::lock_guard building(spigotBuildMutex());
        httplib::Request req;
        httplib::Response res;
        postSpigotToolsDelete(*app, req, res);
        EXPECT_EQ(res.status, 400);
        EXPECT_NE(res.body.find("Spigot을 빌드하는 중이라 지울 수 없습니다"), std::string::npos);
        EXPECT_TRUE(fs::exists(base() / "runtime" / "jdk-21"));
    }
    auto s = addServer("r", "paper", "1.21.4");
    s->updateConfig([&](ServerConfig& c) { c.javaPath = pathText(base() / "runtime" / "jdk-21" / "bin" / "java"); });
    s->setStatus("running");
    const Status blocked = deleteSpigotTools(*app);
    // Deletion is refused while the server using that JDK is running; once the server is stopped,
    // the same call removes the folder.
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().message(), "'서버 r' 서버가 이 JDK로 실행 중입니다. 서버를 끈 뒤 다시 눌러 주세요");
    s->setStatus("stopped");
    EXPECT_TRUE(deleteSpigotTools(*app));
    EXPECT_FALSE(fs::exists(base() / "runtime" / "jdk-21"));
}

}  // namespace
}  // namespace bv
