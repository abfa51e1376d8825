// Installing a Bedrock server in-process: the archive it takes, the
// first-run settings and the update check.
#include <gtest/gtest.h>

#include "bedrock/bedrock_install.h"
#include "core/cache.h"
#include "tests/fakes/fake_bedrock.h"
#include "tests/fakes/install_fixture.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;

// Each test starts and ends with an empty cache, so no lookup is answered from another test's
// results. The fake's environment is set in this process through EnvGuards, which are held until
// the fixture is destroyed.
class BedrockInstall : public ::testing::Test {
protected:
    BedrockInstall() {
        clearCacheForTests();
        for (const auto& [name, value] : fake.env()) env.push_back(std::make_unique<test::EnvGuard>(name, value));
    }
    ~BedrockInstall() override { clearCacheForTests(); }

    // Builds a server named "b" under the temporary folder with the given port and version (empty
    // by default), and creates its folder.
    std::shared_ptr<Server> server(int port, const std::string& version = "") {
        auto s = test::makeServer(host, "b", "bedrock", dir / "server");
        s->updateConfig([&](ServerConfig& c) {
            c.port = port;
            c.mcVersion = version;
        });
        fs::create_directories(s->dir());
        return s;
    }
    std::string props(Server& s) { return test::readFile(s.propsPath()); }

    test::FakeBedrockService fake;
    std::vector<std::unique_ptr<test::EnvGuard>> env;
    test::TempDir dir;
    test::TestServerHost host{dir.path()};
};

TEST_F(BedrockInstall, AFreshInstallationAppliesTheFirstRunSettingsOnce) {
    struct Case {
        int port;
        std::string ports;  // what server.properties ends up with
    };
    for (const auto& c : {Case{19132, "server-port=19132\nserver-portv6=19133\n"},
                          Case{19200, "server-port=19200\nserver-portv6=19201\n"}}) {
        SCOPED_TRACE(c.port);
        fs::remove_all(dir / "server");
        auto s = server(c.port);
        // The first-run settings are left in the server folder, where the install picks them up.
        test::writeFile(s->dir() / ".rovo-init.json", R"({"server-name": "우리 서버", "allow-cheats": "true"})");
        // An archive already in the server folder is used instead of a download: its path gets no
        // hits, and it is deleted once unpacked.
        test::writeFakeBedrockZip(s->dir() / "bedrock-server-1.21.50.07.zip", "1.21.50.07");
        ASSERT_TRUE(installBedrock(*s));
        // The archive's own lines are edited in place; the port of 19132 leaves its IPv6 port alone.
        EXPECT_EQ(props(*s), "server-name=우리 서버\ngamemode=survival\n" + c.ports +
                                 "allow-list=false\nlevel-name=Bedrock level\nallow-cheats=true\n");
        EXPECT_FALSE(fs::exists(s->dir() / ".rovo-init.json"));
        EXPECT_FALSE(fs::exists(s->dir() / "bedrock-server-1.21.50.07.zip"));
        EXPECT_EQ(s->config().mcVersion, "1.21.50.07");
        EXPECT_EQ(fake.http().hits(test::FakeBedrockService::archivePath("1.21.50.07")), 0);
    }
}

TEST_F(BedrockInstall, AReinstallWithoutSettingsLeavesThePropertiesAlone) {
    auto s = server(19200, "1.21.50.07");
    fake.publish("1.21.50.07");
    // With no settings file present, the existing properties stay exactly as written.
    test::writeFile(s->propsPath(), "server-port=19300\nallow-list=true\n");
    ASSERT_TRUE(installBedrock(*s));
    EXPECT_EQ(props(*s), "server-port=19300\nallow-list=true\n");
    EXPECT_EQ(test::readFile(s->dir() / "fake-version.txt"), "1.21.50.07\n");
    // The downloaded archive is not kept in the cache.
    EXPECT_FALSE(fs::exists(dir / "cache" / "bedrock-server-1.21.50.07.zip"));

    // Settings left behind by a failed save are applied on the next run, nothing else.
    test::writeFile(s->dir() / ".rovo-init.json", R"({"online-mode": "false"})");
    // applyBedrockInit applies only the settings file. A key the properties lack, such as
    // online-mode, is appended at the end.
    ASSERT_TRUE(applyBedrockInit(*s, false));
    EXPECT_EQ(props(*s), "server-port=19300\nallow-list=true\nonline-mode=false\n");
}

TEST_F(BedrockInstall, AnEmptyVersionTakesTheLatestAndNeedsTheLinksService) {
    auto s = server(19132);
    // No version is configured, so the install has to look up the latest, and a Windows-only
    // answer gives it none.
    fake.setLinks(R"({"result":{"links":[{"downloadType":"serverBedrockWindows",)"
                  R"("downloadUrl":"https://x/bin-win/bedrock-server-1.21.50.07.zip"}]}})");
    auto failed = installBedrock(*s);
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message(), "베드락 서버 다운로드 주소를 찾지 못했습니다");

    // Cleared so the next lookup asks the fake again.
    clearCacheForTests();
    fake.publish("1.21.51.02");
    ASSERT_TRUE(installBedrock(*s));
    // The version found by the lookup is written back into the server's configuration.
    EXPECT_EQ(s->config().mcVersion, "1.21.51.02");
}

TEST_F(BedrockInstall, TheUpdateCheckComparesWithTheConfiguredVersion) {
    fake.publish("1.21.60.10");
    struct Case {
        std::string configured;
        bool available;
    };
    // With an empty configured version, no update is ever offered.
    for (const auto& c : {Case{"1.21.50.07", true}, Case{"1.21.60.10", false}, Case{"", false}}) {
        auto check = bedrockUpdate(*server(19132, c.configured));
        ASSERT_TRUE(check);
        EXPECT_EQ(check->latest, "1.21.60.10");
        EXPECT_EQ(check->available, c.available) << c.configured;
    }
}

}  // namespace
}  // namespace bv
