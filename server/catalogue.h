// The server types the manager can create, as a fixed table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace bv {

struct typeInfo {
    std::string id;
    std::string name;
    std::string desc;
    std::string group;  // "plugin", "vanilla", "mod", "hybrid", "bedrock", "custom"
    std::vector<std::string> addons;
    std::vector<std::string> pluginLoaders;
    std::string modLoader;
    bool hasLoader = false;
    std::string loaderLabel;
    bool recommended = false;
    std::string slow;
    std::string crossplay;
};

// The row of a type; an empty row (empty id) for a type the catalogue lacks.
// "custom" is found here although the snapshot does not list it.
const typeInfo& lookupType(std::string_view id);

// The rows shown to the user, in their fixed display order ("custom" left out).
std::vector<const typeInfo*> catalogueRows();

nlohmann::ordered_json toJSON(const typeInfo& row);

// The add-on folders ("plugins", "mods") a server of this type and loader
// takes: its row's list, or for "custom" plugins always and mods only when a
// mod loader is named.
std::vector<std::string> addonKindsOf(std::string_view type, std::string_view modLoader);

}  // namespace bv
