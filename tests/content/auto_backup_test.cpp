// The automatic backup schedule on a shortened hour, and its settings in the
// server's record.
#include <gtest/gtest.h>

#include <set>
#include <thread>

#include "content/auto_backup.h"
#include "content/backups.h"
#include "core/manager_config.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(AutoBackupSettings, OlderRecordsLoadUnchangedAndNewKeysRoundTrip) {
    const nlohmann::json old = {{"id", "a"}, {"name", "a"}, {"type", "paper"}, {"dir", "servers/a"}};
    const ojson back = toJSON(serverConfigFromJSON(old));
    EXPECT_FALSE(back.contains("autoBackupHours"));
    EXPECT_FALSE(back.contains("autoBackupKeep"));

    nlohmann::json on = old;
    on["autoBackupHours"] = 6;
    on["autoBackupKeep"] = 5;
    const ServerConfig read = serverConfigFromJSON(on);
    EXPECT_EQ(read.autoBackupHours, 6);
    EXPECT_EQ(read.autoBackupKeep, 5);
    EXPECT_EQ(toJSON(read)["autoBackupHours"], 6);
    EXPECT_EQ(toJSON(read)["autoBackupKeep"], 5);
}

class AutoBackupSchedule : public ::testing::Test {
protected:
    void SetUp() override {
        ServerConfig config;
        config.id = "s";
        config.name = "s";
        config.type = "paper";
        config.dir = (dir / "server").string();
        config.autoBackupHours = 1;
        config.autoBackupKeep = 2;
        server = std::make_shared<Server>(host, config);
        test::writeFile(dir / "server/world/level.dat", "v0");
    }
    void TearDown() override {
        for (int i = 0; i < 200 && !server->busy().empty(); ++i) std::this_thread::sleep_for(20ms);
    }
    std::set<std::string> automatic() const {
        std::set<std::string> out;
        for (const auto& b : listBackups(*server))
            if (b.automatic) out.insert(b.file);
        return out;
    }
    // The automatic backups once they differ from `before` (the schedule made one).
    std::set<std::string> waitForNew(const std::set<std::string>& before) {
        for (int i = 0; i < 300; ++i) {
            std::this_thread::sleep_for(20ms);
            if (const auto now = automatic(); now != before && server->busy().empty()) return now;
        }
        ADD_FAILURE() << "no automatic backup was made";
        return automatic();
    }
    void touchWorld(const std::string& text) {
        test::writeFile(dir / "server/world/level.dat", text);
        fs::last_write_time(dir / "server/world/level.dat", fs::file_time_type::clock::now());
    }

    test::TempDir dir;
    test::TestServerHost host{dir / "data"};
    std::shared_ptr<Server> server;
    const std::chrono::milliseconds hour{1100};
};

// A stopped server is backed up only when its world changed during the
// period; the oldest automatic backups go beyond the kept count, manual ones stay.
TEST_F(AutoBackupSchedule, BacksUpChangedWorldsAndKeepsTheNewest) {
    test::writeFile(dir / "data/backups/s/world_20200101-000000.zip", "manual");
    AutoBackups schedule([this] { return std::vector{server}; }, hour);
    std::this_thread::sleep_for(100ms);
    touchWorld("v1");
    auto made = waitForNew({});
    ASSERT_EQ(made.size(), 1u);
    EXPECT_TRUE(made.begin()->ends_with("_auto.zip")) << *made.begin();

    std::this_thread::sleep_for(hour * 5 / 2);
    EXPECT_EQ(automatic(), made) << "an unchanged world of a stopped server was backed up again";

    for (const std::string text : {"v2", "v3"}) {
        touchWorld(text);
        made = waitForNew(made);
    }
    EXPECT_EQ(made.size(), 2u);
    EXPECT_TRUE(fs::exists(dir / "data/backups/s/world_20200101-000000.zip"));
}

// The period runs from the newest automatic backup, also across restarts of
// the program: one that is overdue at start is made at once, not a whole
// period later.
TEST_F(AutoBackupSchedule, AnOverdueBackupIsMadeAtStart) {
    const fs::path old = dir / "data/backups/s/world_20200101-000000_auto.zip";
    test::writeFile(old, "old");
    fs::last_write_time(old, fs::file_time_type::clock::now() - hour * 3);
    touchWorld("v1");
    const auto started = std::chrono::steady_clock::now();
    AutoBackups schedule([this] { return std::vector{server}; }, hour);
    for (int i = 0; i < 100 && automatic().size() < 2; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(automatic().size(), 2u);
    EXPECT_LT(std::chrono::steady_clock::now() - started, hour / 2);
}

TEST(AutoBackupHours, OnlyTheOfferedIntervals) {
    for (const int h : {0, 1, 3, 6, 12, 24}) EXPECT_TRUE(validAutoBackupHours(h)) << h;
    for (const int h : {-1, 2, 5, 48}) EXPECT_FALSE(validAutoBackupHours(h)) << h;
}

}  // namespace
}  // namespace bv
