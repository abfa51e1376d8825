// The fields world lists show, read from Java level.dat files laid out the
// way the game writes them, old and new.
#include "content/level_info.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "content/nbt.h"
#include "tests/content/nbt_writer.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using test::NbtWriter;

// A gzipped level.dat whose Data compound holds `data`.
std::string levelDat(const NbtWriter& data) {
    // Wraps `data` as an unnamed root compound holding a "Data" compound; the two end() calls
    // close Data and then the root before gzip. raw copies the already-encoded fields in
    // unchanged.
    return test::gzipped(NbtWriter().compoundField("").compoundField("Data").raw(data.bytes()).end().end().bytes());
}

// Writes a closed Version compound whose Name is the text read back as versionName, and returns
// `w` so calls can chain.
NbtWriter& version(NbtWriter& w, const char* name) {
    return w.compoundField("Version").intField("Id", 3465).stringField("Name", name).byteField("Snapshot", 0).end();
}

// The seed is stored as a Long inside WorldGenSettings, next to a nested dimensions compound. At
// the end, one end() closes dimensions and the other closes WorldGenSettings.
NbtWriter& worldGenSettings(NbtWriter& w, std::int64_t seed) {
    w.compoundField("WorldGenSettings").byteField("bonus_chest", 0).longField("seed", seed).byteField("generate_features", 1);
    w.compoundField("dimensions").compoundField("minecraft:overworld").stringField("type", "minecraft:overworld").end();
    return w.end().end();
}

// Each read overwrites the same level.dat in the temporary folder and parses it again with
// readLevelInfo.
class LevelInfoFiles : public ::testing::Test {
protected:
    Result<LevelInfo> read(const std::string& bytes) {
        const auto path = dir_ / "level.dat";
        test::writeFile(path, bytes);
        return readLevelInfo(path);
    }
    test::TempDir dir_;
};

TEST_F(LevelInfoFiles, ModernJavaWorld) {
    NbtWriter data;
    data.intField("DataVersion", 3465).stringField("LevelName", "우리 마을").longField("LastPlayed", 1700000000123LL);
    // NBT tag 12 is a Long Array, here of length 0, and tag 9 a List, here of one String. Both
    // come before the wanted fields, so the reader must skip them correctly.
    data.named(12, "DragonFight").i32(0);  // a skipped array among the fields
    data.named(9, "ServerBrands").listOf(8, 1).str("vanilla");
    version(data, "1.20.1");
    // A negative seed must come back as the same signed 64-bit value.
    worldGenSettings(data, -4172144997902289642LL);
    data.intField("GameType", 0);

    const auto info = read(levelDat(data));
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_EQ(info->levelName, "우리 마을");
    EXPECT_EQ(info->versionName, "1.20.1");
    EXPECT_EQ(info->dataVersion, 3465);
    EXPECT_EQ(info->lastPlayed, 1700000000123LL);
    EXPECT_TRUE(info->seedPresent);
    EXPECT_EQ(info->seed, -4172144997902289642LL);
}

TEST_F(LevelInfoFiles, OldJavaWorldWithRandomSeedOnly) {
    NbtWriter data;
    // An older layout keeps RandomSeed directly in Data and has no Version compound. Lower-case
    // "version" is not DataVersion, so dataVersion stays 0 and versionName stays empty.
    data.longField("RandomSeed", 0).stringField("LevelName", "world").longField("LastPlayed", 1300000000000LL);
    data.intField("version", 19133).stringField("generatorName", "default");

    const auto info = read(levelDat(data));
    ASSERT_TRUE(info.has_value()) << info.error().message();
    EXPECT_EQ(info->levelName, "world");
    EXPECT_EQ(info->versionName, "");
    EXPECT_EQ(info->dataVersion, 0);
    EXPECT_EQ(info->lastPlayed, 1300000000000LL);
    EXPECT_TRUE(info->seedPresent);  // a seed of 0 is still a seed
    EXPECT_EQ(info->seed, 0);
}

TEST_F(LevelInfoFiles, FieldsOfAnotherTypeCountAsAbsent) {
    struct Case {
        const char* what;
        NbtWriter data;
        std::string levelName;
        std::int32_t dataVersion;
        std::int64_t lastPlayed;
        std::optional<std::int64_t> seed;
    };
    // With both seeds present, the one in WorldGenSettings (22) takes precedence over RandomSeed
    // (11).
    NbtWriter both;
    both.longField("RandomSeed", 11);
    worldGenSettings(both, 22);
    NbtWriter settingsNotCompound;
    // WorldGenSettings written as a Long is ignored, so the seed falls back to RandomSeed 11.
    settingsNotCompound.longField("RandomSeed", 11).longField("WorldGenSettings", 22);
    NbtWriter seedAsInt;
    seedAsInt.intField("RandomSeed", 11).compoundField("WorldGenSettings").intField("seed", 22).end();
    NbtWriter newerSeedAsInt;
    newerSeedAsInt.longField("RandomSeed", 11).compoundField("WorldGenSettings").intField("seed", 22).end();
    NbtWriter wrongTypes;
    // Each of these fields has the wrong tag type, so each keeps its default.
    wrongTypes.longField("DataVersion", 3465).intField("LastPlayed", 5).intField("LevelName", 1).stringField("Version", "1.20");
    NbtWriter versionNameNotString;
    versionNameNotString.compoundField("Version").intField("Name", 1).end().stringField("LevelName", "w");
    NbtWriter hugeArray;
    // Tag 7 is a Byte Array; its 1,000,000 bytes must be skipped so that DataVersion 3700 and
    // LastPlayed 9 after it are still read.
    hugeArray.stringField("LevelName", "before").named(7, "Blob").i32(1000000).zeros(1000000);
    hugeArray.intField("DataVersion", 3700).longField("LastPlayed", 9);

    const std::vector<Case> cases = {
        {"both seeds: WorldGenSettings wins", both, "", 0, 0, 22},
        {"neither seed", NbtWriter().stringField("LevelName", "w"), "w", 0, 0, std::nullopt},
        {"WorldGenSettings not a compound", settingsNotCompound, "", 0, 0, 11},
        {"seeds stored as Int", seedAsInt, "", 0, 0, std::nullopt},
        {"newer seed as Int leaves the older", newerSeedAsInt, "", 0, 0, 11},
        {"DataVersion as Long and other wrong types", wrongTypes, "", 0, 0, std::nullopt},
        {"Version.Name not a String", versionNameNotString, "w", 0, 0, std::nullopt},
        {"a 1,000,000-byte array is skipped", hugeArray, "before", 3700, 9, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto info = read(levelDat(c.data));
        ASSERT_TRUE(info.has_value()) << info.error().message();
        EXPECT_EQ(info->levelName, c.levelName);
        // No case here writes a usable Version.Name, so versionName is always empty.
        EXPECT_EQ(info->versionName, "");
        EXPECT_EQ(info->dataVersion, c.dataVersion);
        EXPECT_EQ(info->lastPlayed, c.lastPlayed);
        EXPECT_EQ(info->seedPresent, c.seed.has_value());
        EXPECT_EQ(info->seed, c.seed.value_or(0));
    }
}

TEST_F(LevelInfoFiles, DataMustBeACompound) {
    // Data is missing, then a String, then an empty List of compounds; each must give the
    // kInvalidNbt error.
    const std::vector<std::string> files = {
        test::gzipped(NbtWriter().compoundField("").intField("DataVersion", 3465).end().bytes()),
        test::gzipped(NbtWriter().compoundField("").stringField("Data", "x").end().bytes()),
        test::gzipped(NbtWriter().compoundField("").named(9, "Data").listOf(10, 0).end().bytes()),
    };
    for (const auto& bytes : files) {
        const auto info = read(bytes);
        ASSERT_FALSE(info.has_value());
        EXPECT_EQ(info.error().message(), kInvalidNbt);
    }
    // Errors of the file itself come through as they are.
    const auto missing = readLevelInfo(dir_ / "no-such-world" / "level.dat");
    ASSERT_FALSE(missing.has_value());
    // find<std::error_code> returns a pointer to an error_code held in the error, or null if there
    // is none; for a missing file it must hold no_such_file_or_directory.
    ASSERT_NE(find<std::error_code>(missing.error()), nullptr);
    EXPECT_EQ(*find<std::error_code>(missing.error()), std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace bv
