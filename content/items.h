// The Korean item list that the "give" dialog offers: identifiers and names
// taken from the game's own Korean language file of a game version, kept in
// the process cache for a day and in a cache file that never expires.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

struct ItemName {
    std::string id;    // without the "minecraft:" namespace
    std::string name;  // Korean display name
};

// What the item list needs from the game maker's version manifest. The
// manifest code lives with server installation, which this folder may not
// call, so the program hands these in.
struct ItemSources {
    // The newest release the manifest names.
    std::function<Result<std::string>()> latestRelease;
    // The address of a game version's asset index.
    std::function<Result<std::string>(const std::string& version)> assetIndexUrl;
};

inline constexpr const char* kNoKoreanLanguage = "한국어 언어 파일 없음";

// The entries of a Korean language file (translation key -> text) that name
// items and placeable blocks, sorted byte-wise by name.
std::vector<ItemName> itemsFromLanguage(const nlohmann::json& language);

// The game version whose items a server lists: its own, or for a Bedrock
// server the newest Java release ("" when the manifest cannot be had).
std::string itemVersion(bool bedrock, const std::string& gameVersion, const ItemSources& sources);

// The item list of a game version; `cacheDir` holds the cache files. Versions
// before 1.13 had no flattened identifiers, so they get an empty list.
Result<std::vector<ItemName>> itemList(const std::filesystem::path& cacheDir, const std::string& version,
                                       const ItemSources& sources);

nlohmann::ordered_json toJSON(const std::vector<ItemName>& items);

}  // namespace bv
