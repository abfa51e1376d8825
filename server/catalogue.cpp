/*
 * Holds the fixed catalogue of server types, built once as a static table. It offers lookup by id
 * with an empty fallback row, the list of rows shown to the user, the add-on folder rule and a
 * JSON form of a row. Each row is aggregate-initialized by position, so the values must follow
 * typeInfo's field order. That order is id, name, desc, group, addons, pluginLoaders, modLoader,
 * hasLoader, loaderLabel, recommended, slow and crossplay.
 */
#include "server/catalogue.h"

namespace bv {
namespace {

// The plugin loader list shared by Paper, the three Arclight hybrids and custom.
const std::vector<std::string> kBukkit = {"paper", "spigot", "bukkit"};

// In display order; "custom" last because it is not displayed.
const std::vector<typeInfo>& rows() {
    // Only Paper has recommended set to true. Purpur puts "purpur" before the Bukkit list, and
    // only Paper, Purpur and Spigot set crossplay. The three mod types and the three hybrids have
    // hasLoader true, each with its own loaderLabel.
    static const std::vector<typeInfo> table = {
        {"paper", "Paper", "가장 많이 쓰는 가벼운 플러그인 서버", "plugin", {"plugins"}, kBukkit, "", false, "", true, "",
         "spigot"},
        {"purpur", "Purpur", "Paper에 설정 옵션을 더한 서버", "plugin", {"plugins"},
         {"purpur", "paper", "spigot", "bukkit"}, "", false, "", false, "", "spigot"},
        {"spigot", "Spigot", "원조 버킷 서버, 설치할 때 직접 빌드", "plugin", {"plugins"}, {"spigot", "bukkit"}, "",
         false, "", false, "설치할 때 빌드하느라 5~15분 걸립니다", "spigot"},
        {"vanilla", "바닐라", "모장 공식 서버, 플러그인과 모드 없음", "vanilla", {}, {}, "", false, "", false, "", ""},
        {"fabric", "Fabric", "가볍고 최신 버전 지원이 빠른 모드 서버", "mod", {"mods"}, {}, "fabric", true,
         "Fabric 로더", false, "", ""},
        {"neoforge", "NeoForge", "1.20.2 이후 대형 모드팩의 표준", "mod", {"mods"}, {}, "neoforge", true,
         "NeoForge 버전", false, "", ""},
        {"forge", "Forge", "1.20.1 이하 모드팩에 많이 씀", "mod", {"mods"}, {}, "forge", true, "Forge 버전", false, "",
         ""},
        {"arclight-neoforge", "NeoForge 버킷", "Arclight로 NeoForge 모드와 플러그인을 함께", "hybrid",
         {"plugins", "mods"}, kBukkit, "neoforge", true, "Arclight 빌드", false, "", ""},
        {"arclight-fabric", "Fabric 버킷", "Arclight로 Fabric 모드와 플러그인을 함께", "hybrid", {"plugins", "mods"},
         kBukkit, "fabric", true, "Arclight 빌드", false, "", ""},
        {"arclight-forge", "Forge 버킷", "Arclight로 Forge 모드와 플러그인을 함께", "hybrid", {"plugins", "mods"},
         kBukkit, "forge", true, "Arclight 빌드", false, "", ""},
        {"bedrock", "베드락", "모바일·콘솔·윈도우 베드락 에디션(BE) 공식 서버", "bedrock", {}, {}, "", false, "", false,
         "", ""},
        {"custom", "직접 추가", "가져온 기존 서버", "custom", {"plugins", "mods"}, kBukkit, "", false, "", false, "", ""},
    };
    return table;
}

}  // namespace

// Linear scan that returns the first row with the id. An unknown id returns a static
// default-constructed row whose id is empty, so callers must check the id. Both the rows and the
// empty row are static, so the returned reference never dangles.
const typeInfo& lookupType(std::string_view id) {
    static const typeInfo empty;
    for (const auto& row : rows())
        if (row.id == id) return row;
    return empty;
}

// The pointers point into the static table and stay valid for the life of the program.
std::vector<const typeInfo*> catalogueRows() {
    std::vector<const typeInfo*> out;
    for (const auto& row : rows())
        if (row.id != "custom") out.push_back(&row);
    return out;
}

// For any other type, including an unknown one, this returns the row's own list, which is empty
// for vanilla, bedrock and unknown ids. The custom row's own list is not used here.
std::vector<std::string> addonKindsOf(std::string_view type, std::string_view modLoader) {
    if (type != "custom") return lookupType(type).addons;
    std::vector<std::string> kinds = {"plugins"};
    if (!modLoader.empty()) kinds.push_back("mods");
    return kinds;
}

// ordered_json keeps the insertion order. id, name, desc, group, addons and hasLoader are always
// written; the optional keys appear only when non-empty, and recommended only when true.
nlohmann::ordered_json toJSON(const typeInfo& r) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = r.id;
    out["name"] = r.name;
    out["desc"] = r.desc;
    out["group"] = r.group;
    out["addons"] = r.addons;
    if (!r.pluginLoaders.empty()) out["pluginLoaders"] = r.pluginLoaders;
    if (!r.modLoader.empty()) out["modLoader"] = r.modLoader;
    out["hasLoader"] = r.hasLoader;
    if (!r.loaderLabel.empty()) out["loaderLabel"] = r.loaderLabel;
    if (r.recommended) out["recommended"] = true;
    if (!r.slow.empty()) out["slow"] = r.slow;
    if (!r.crossplay.empty()) out["crossplay"] = r.crossplay;
    return out;
}

}  // namespace bv
