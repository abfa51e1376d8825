// The few fields of a Java world's level.dat that world lists show.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "core/error.h"

namespace bv {

struct LevelInfo {
    std::string levelName;
    std::string versionName;
    std::int32_t dataVersion = 0;
    std::int64_t lastPlayed = 0;  // milliseconds since the Unix epoch
    std::int64_t seed = 0;
    bool seedPresent = false;  // a seed of 0 is a real seed
};

// Reads `path` with readNBTFile. A field stored with another type than the
// game writes counts as absent; only a missing or non-compound Data is an
// error ("잘못된 NBT 데이터").
Result<LevelInfo> readLevelInfo(const std::filesystem::path& path);

}  // namespace bv
