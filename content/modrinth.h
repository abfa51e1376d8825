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
#include "core/modrinth_records.h"

namespace bv {

class Server;

// An English query for a Korean one (content/query_translation.h); `via`
// empty when the text was not translated.
using QueryTranslator = std::function<TranslatedQuery(std::string_view)>;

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

// Project IDs of this kind's add-ons that have their file in `dir`,
// enabled or disabled, according to the add-on index.
std::set<std::string> installedProjects(const Server& server, std::string_view kind);

// A JSON text (array of strings) URL-encoded as a query value.
std::string jsonQueryValue(const std::vector<std::string>& values);

}  // namespace bv
