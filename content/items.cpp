/*
 * Builds the item list by filtering the Korean language file of a game version down to held items
 * and placeable blocks. itemList checks the version, then looks in the in-process cache (24
 * hours), then in a per-version cache file, and only then downloads. Downloading goes through the
 * version's asset index to the language file's hash, then fetches that file from the assets host.
 * A fresh list is written back to the cache file.
 */
#include "content/items.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string_view>

#include "core/cache.h"
#include "core/http_client.h"
#include "core/json_file.h"
#include "core/settings.h"
#include "core/version_compare.h"

namespace bv {

using nlohmann::json;
using nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// Key of the language file inside the asset index's "objects" map.
constexpr const char* kKoreanAsset = "minecraft/lang/ko_kr.json";

// Blocks that exist only in the world (fluids, portals, technical blocks)
// and names the game keeps for texts rather than things.
constexpr std::array<std::string_view, 20> kExcluded = {
    "air",          "water",         "lava",          "fire",          "soul_fire",
    "nether_portal", "end_portal",   "end_gateway",   "moving_piston", "piston_head",
    "bubble_column", "cave_air",     "void_air",      "tripwire",      "redstone_wire",
    "frosted_ice",  "set_spawn",     "banner",        "wall_banner",   "light_gray_wall_banner",
};

// Wall-mounted, potted and attached variants, stems of grown plants and
// candle cakes are blocks no one can hold; their items have other names.
bool offered(std::string_view id) {
    // An id that still has a dot after the prefix is a nested key of an entry, not a thing.
    if (id.empty() || id.contains('.')) return false;
    if (std::ranges::find(kExcluded, id) != kExcluded.end()) return false;
    if (id.starts_with("potted_") || id.starts_with("wall_") || id.starts_with("attached_")) return false;
    if (id.contains("_wall_") || id.ends_with("_candle_cake")) return false;
    // Of the _stem ids, only the wood-like ones are kept. For example, "pumpkin_stem" is dropped,
    // while "stripped_crimson_stem" and "warped_stem" stay.
    if (id.ends_with("_stem"))
        return id.starts_with("stripped") || id.contains("hyphae") || id == "crimson_stem" || id == "warped_stem";
    return true;
}

std::string cacheFileName(const std::string& version) { return "items-ko_kr-" + version + ".json"; }

// The list in a cache file, empty when the file is missing, broken or empty.
std::vector<ItemName> readCacheFile(const std::filesystem::path& path) {
    json doc;
    if (!readJSONFile(path, doc) || !doc.is_array()) return {};
    std::vector<ItemName> items;
    for (const auto& entry : doc) {
        // One malformed entry discards the whole file, so the caller treats it as missing and
        // downloads again.
        if (!entry.is_object()) return {};
        auto id = entry.find("id");
        auto name = entry.find("name");
        if (id == entry.end() || name == entry.end() || !id->is_string() || !name->is_string()) return {};
        items.push_back({id->get<std::string>(), name->get<std::string>()});
    }
    return items;
}

// A version names a file of the cache folder, so it may not hold a path.
bool plainVersionName(std::string_view version) {
    // Only letters, digits and . - _ + pass, so neither '/' nor '\\' can reach the file name.
    return std::ranges::all_of(version, [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '-' ||
               c == '_' || c == '+';
    });
}

bool isHash(std::string_view text) {
    // The hash must be lowercase hex, and at least two characters long, because its first two
    // characters name the folder on the assets host.
    return text.size() >= 2 && std::ranges::all_of(text, [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

Result<std::vector<ItemName>> fetchItems(const std::string& version, const ItemSources& sources) {
    auto indexUrl = sources.assetIndexUrl(version);
    if (!indexUrl) return fail(indexUrl.error());
    auto index = getJSON(*indexUrl);
    if (!index) return fail(index.error());
    const json* asset = nullptr;
    if (auto objects = index->find("objects"); objects != index->end() && objects->is_object())
        if (auto found = objects->find(kKoreanAsset); found != objects->end() && found->is_object())
            asset = &*found;
    if (!asset) return fail(kNoKoreanLanguage);
    auto hash = asset->find("hash");
    if (hash == asset->end() || !hash->is_string() || !isHash(hash->get_ref<const std::string&>()))
        return fail(parseFailure(*indexUrl, "ko_kr.json의 해시가 올바르지 않습니다"));
    const std::string& h = hash->get_ref<const std::string&>();
    // For a hash "ab12…", the address is <assets URL>/ab/ab12….
    const std::string languageUrl = setting(Setting::MojangAssetsUrl) + "/" + h.substr(0, 2) + "/" + h;
    auto language = getJSON(languageUrl);
    if (!language) return fail(language.error());
    if (!language->is_object()) return fail(parseFailure(languageUrl, "JSON 객체가 아닙니다"));
    return itemsFromLanguage(*language);
}

}  // namespace

std::vector<ItemName> itemsFromLanguage(const json& language) {
    std::map<std::string, std::string, std::less<>> names;
    for (const auto& [key, value] : language.items()) {
        if (!value.is_string()) continue;
        const std::string_view k = key;
        const bool item = k.starts_with("item.minecraft.");
        if (!item && !k.starts_with("block.minecraft.")) continue;
        // Skips the prefix: 15 characters for "item.minecraft." and 16 for "block.minecraft.".
        const std::string_view id = k.substr(item ? 15 : 16);
        if (!offered(id)) continue;
        // An item name always wins over a block name for the same id, while a block name only
        // fills a gap. The result therefore does not depend on the order of the keys.
        if (item)
            names.insert_or_assign(std::string(id), value.get<std::string>());
        else
            names.try_emplace(std::string(id), value.get<std::string>());
    }
    std::vector<ItemName> items;
    items.reserve(names.size());
    // The map has already made the ids unique.
    for (auto& [id, name] : names) items.push_back({id, std::move(name)});
    // Identifiers break ties so that equal names come out the same every time.
    std::ranges::sort(items, [](const ItemName& a, const ItemName& b) {
        return a.name != b.name ? a.name < b.name : a.id < b.id;
    });
    return items;
}

std::string itemVersion(bool bedrock, const std::string& gameVersion, const ItemSources& sources) {
    if (!bedrock) return gameVersion;
    auto latest = sources.latestRelease();
    return latest ? *latest : std::string();
}

Result<std::vector<ItemName>> itemList(const std::filesystem::path& cacheDir, const std::string& version,
                                       const ItemSources& sources) {
    // An empty version (a Bedrock server whose manifest failed), or one before 1.13, gives an
    // empty list and no error.
    if (version.empty() || cmpVer(version, "1.13") < 0) return std::vector<ItemName>{};
    if (!plainVersionName(version))
        return fail("게임 버전 이름이 올바르지 않습니다. 서버 설정에서 버전을 확인해 주세요");
    // The lambda runs only when the process cache misses, and its answer is kept for 24 hours. The
    // cache file itself is never aged.
    return cached<std::vector<ItemName>>("items-" + version, 24h, [&]() -> Result<std::vector<ItemName>> {
        const std::filesystem::path file = cacheDir / cacheFileName(version);
        // An empty list counts as missing, so a version whose filtered list is empty is fetched
        // again each time.
        if (auto kept = readCacheFile(file); !kept.empty()) return kept;
        auto items = fetchItems(version, sources);
        if (!items) return items;
        // A list that cannot be kept is still a good answer; the next
        // program start fetches it again.
        (void)writeJSONFile(file, toJSON(*items));
        return items;
    });
}

ordered_json toJSON(const std::vector<ItemName>& items) {
    ordered_json out = ordered_json::array();
    for (const auto& item : items) out.push_back({{"id", item.id}, {"name", item.name}});
    return out;
}

}  // namespace bv
