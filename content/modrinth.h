// Searching Modrinth, the public mod repository (API v2), for what a server
// can load, and reading its project versions. Nothing here is cached.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/query_translation.h"
#include "core/error.h"

namespace bv {

class Server;

// An English query for a Korean one (content/query_translation.h); `via`
// empty when the text was not translated.
using QueryTranslator = std::function<TranslatedQuery(std::string_view)>;

struct mrHit {
    std::string projectId;
    std::string slug;
    std::string title;
    std::string description;
    std::string iconUrl;
    int64_t downloads = 0;
    std::string author;
    std::vector<std::string> categories;
    std::string projectType;
    bool installed = false;
};
mrHit hitFromJSON(const nlohmann::json& j);
nlohmann::ordered_json toJSON(const mrHit& hit);

struct mrFile {
    std::string url;
    std::string filename;
    bool primary = false;
    int64_t size = 0;
    std::map<std::string, std::string> hashes;  // algorithm -> hex digest
};

struct mrDependency {
    std::string versionId;
    std::string projectId;
    std::string dependencyType;  // "required", "optional", "incompatible", "embedded"
};

struct mrVersion {
    std::string id;
    std::string projectId;
    std::string name;
    std::string versionNumber;
    std::string versionType;  // "release", "beta", "alpha"
    std::vector<std::string> gameVersions;
    std::vector<std::string> loaders;
    std::vector<mrFile> files;
    std::vector<mrDependency> dependencies;
};
// Tolerant of missing or null fields: Modrinth leaves many out.
mrVersion versionFromJSON(const nlohmann::json& j);

// The Modrinth API base with its version, e.g. "https://api.modrinth.com/v2".
std::string modrinthApi();

// The loaders Modrinth knows the server's add-ons of this kind under:
// "datapack" for datapacks, the mod loader for mods, the plugin loaders of
// the type otherwise. Empty when none is known.
std::vector<std::string> loaderList(const Server& server, std::string_view kind);

// True when the text holds at least one Hangul character.
bool hasHangul(std::string_view text);

struct SearchRequest {
    std::string kind = {};
    std::string query = {};
    std::string sort = {};  // a Modrinth index name; "relevance" when empty
    int offset = 0;
    bool versionOnly = true;  // restrict to the server's game version
};

// The answer object of a search: hits, total, offset, original,
// translated, via.
Result<nlohmann::ordered_json> searchModrinth(Server& server, const SearchRequest& request,
                                              const QueryTranslator& translate);

// Versions of a project for the loaders and, unless empty, the game version,
// newest first as Modrinth lists them.
Result<std::vector<mrVersion>> projectVersions(std::string_view projectId, const std::vector<std::string>& loaders,
                                               std::string_view gameVersion);
Result<mrVersion> fetchVersion(std::string_view versionId);

// Project IDs of this kind's add-ons that have their file in `dir`,
// enabled or disabled, according to the add-on index.
std::set<std::string> installedProjects(const Server& server, std::string_view kind);

// A JSON text (array of strings) URL-encoded as a query value.
std::string jsonQueryValue(const std::vector<std::string>& values);

}  // namespace bv
