// Which Java a game version needs, with and without the game maker's service.
#include <gtest/gtest.h>

#include "core/cache.h"
#include "provision/versions.h"
#include "tests/fakes/fake_version_services.h"

namespace bv {
namespace {

using test::FakeVersionServices;

// Fixture that clears the lookup cache both when it is built and when it is torn down, so an
// answer cached by one test can never answer the next.
class JavaForMC : public ::testing::Test {
protected:
    JavaForMC() { clearCacheForTests(); }
    ~JavaForMC() override { clearCacheForTests(); }

    // A 503 on the manifest path means every lookup fails, and javaForMC has to fall back to its
    // rule by game version.
    void goOffline() { fake.http().replyJSON(FakeVersionServices::kManifestPath, "unavailable", 503); }

    FakeVersionServices fake;
};

// A listed Java major is rounded up to a long-term line: 1.17.1 lists 16 and gets 17, 1.13 lists 5
// and gets 8, and 24w14a lists 22 and gets 25.
TEST_F(JavaForMC, DescriptorRoundedUpToALongTermLine) {
    fake.setGameVersions({{"1.21.4", "release", 21},
                          {"1.20.4", "release", 17},
                          {"1.17.1", "release", 16},
                          {"1.16.5", "release", 8},
                          {"1.13", "release", 5},
                          {"24w14a", "snapshot", 22},
                          {"26.2", "release", 26},
                          {"1.6.4", "release", 0},   // no Java named: the rule decides
                          {"1.21.5", "release", 0}});
    const std::pair<const char*, int> cases[] = {
        {"1.21.4", 21}, {"1.20.4", 17}, {"1.17.1", 17}, {"1.16.5", 8}, {"1.13", 8},
        {"24w14a", 25}, {"26.2", 26},   {"1.6.4", 8},   {"1.21.5", 21},
        {"1.99", 21},  // not in the manifest
    };
    for (const auto& [version, major] : cases) EXPECT_EQ(javaForMC(version), major) << version;
}

TEST_F(JavaForMC, OfflineRuleByGameVersion) {
    goOffline();
    // The rule's boundaries: an empty version gives 21; 1.17 through 1.20.4 give 17; 1.20.5 and
    // later give 21, suffixes such as -rc1 included; 26.x gives 25 while 25.9 gives 21; anything
    // it cannot read as a release number, snapshots included, gives 8.
    const std::pair<const char*, int> cases[] = {
        {"", 21},        {"1.16.5", 8},     {"1.17", 17},   {"1.18.2", 17}, {"1.20.4", 17},
        {"1.20.5", 21},  {"1.21", 21},      {"1.21.10", 21}, {"26.0", 25},  {"26.1.2", 25},
        {"25.9", 21},    {"1.21-rc1", 21},  {"1.20.5-pre1", 21}, {"b1.7", 8}, {"rd-132211", 8},
        {"garbage", 8},  {"24w14a", 8},
    };
    for (const auto& [version, major] : cases) EXPECT_EQ(javaForMC(version), major) << version;
    // Nothing was kept from the failed lookups.
    fake.setGameVersions({{"1.16.5", "release", 17}});
    // With the manifest back, 1.16.5 answers 17 rather than the offline 8.
    EXPECT_EQ(javaForMC("1.16.5"), 17);
}

// javaForMCCached keeps its answer per version even when that answer came from the offline rule:
// the repeat call adds no manifest hits, but a new version asks again.
TEST_F(JavaForMC, CachedAnswerIsKeptForTheVersion) {
    goOffline();
    EXPECT_EQ(javaForMCCached("1.18.2"), 17);
    const int asked = fake.http().hits(FakeVersionServices::kManifestPath);
    EXPECT_EQ(javaForMCCached("1.18.2"), 17);
    EXPECT_EQ(fake.http().hits(FakeVersionServices::kManifestPath), asked);
    EXPECT_EQ(javaForMCCached("1.16.5"), 8);  // another version is its own entry
    EXPECT_GT(fake.http().hits(FakeVersionServices::kManifestPath), asked);
}

}  // namespace
}  // namespace bv
