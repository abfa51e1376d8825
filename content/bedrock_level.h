// What a Bedrock world folder tells about itself: its level.dat is
// little-endian NBT behind an 8-byte header, and its name usually lives in
// levelname.txt beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include <string_view>
#include <vector>

#include "content/worlds.h"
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

// One single-player world of the Bedrock game on this computer. Its folder
// field is not the folder's name but bedrockSaveId of its path, so the page
// never sees the path.
struct BedrockSave {
    WorldInfo info;
    std::filesystem::path path;
};
// The first 8 bytes of the SHA-1 of the path's text, in hex.
std::string bedrockSaveId(const std::filesystem::path& folder);
// Every world folder (holding level.dat) below the roots, newest first.
std::vector<BedrockSave> listBedrockSaves(const std::vector<std::filesystem::path>& roots);
struct BedrockSaveFound {
    std::filesystem::path path;
    std::string name;
};
Result<BedrockSaveFound> bedrockSavePath(const std::vector<std::filesystem::path>& roots, std::string_view id);

}  // namespace bv
