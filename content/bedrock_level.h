// What a Bedrock world folder tells about itself: its level.dat is
// little-endian NBT behind an 8-byte header, and its name usually lives in
// levelname.txt beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.h"

namespace bv {

struct BedrockLevelInfo {
    std::string levelName;
    std::string version;  // "1.21.50", empty when unknown
    std::int64_t lastPlayed = 0;  // milliseconds since the Unix epoch
    std::int64_t seed = 0;
    bool seedPresent = false;
    std::optional<Error> error;  // why level.dat could not be read; the name may still be set
};

BedrockLevelInfo readBedrockLevelInfo(const std::filesystem::path& folder);

// "bedrock", "java" or "" when the folder gives no sign either way.
std::string worldEdition(const std::filesystem::path& folder);

}  // namespace bv
