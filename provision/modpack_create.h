// Servers made from modpacks: Modrinth's modpacks searched and listed by
// version, a chosen version or an uploaded .mrpack turned into a new server
// whose installation applies the pack (provision/modpack.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/manager_config.h"
#include "core/modrinth_records.h"
#include "provision/registrar.h"

namespace bv {

namespace fs = std::filesystem;

// An English query for a Korean search text; `via` ("dict", "mt") empty
// when the text was not translated. Start-up hands in the translator, which
// lives beside add-on search.
struct SearchText {
    std::string query;
    std::string via;
};
using SearchTranslator = std::function<SearchText(std::string_view)>;

// {hits, total, offset, original, translated, via} for Modrinth's Fabric,
// Forge and NeoForge modpacks.
Result<nlohmann::ordered_json> searchModpacks(std::string_view query, std::string_view sort, int offset,
                                              const SearchTranslator& translate);

// One version of a modpack project as the creation dialog lists it.
struct modpackVersion {
    std::string id;
    std::string name;
    std::string versionNumber;
    std::vector<std::string> gameVersions;
    std::vector<std::string> loaders;  // among fabric, forge, neoforge
    std::string type;                  // release, beta, alpha
    int64_t size = 0;                  // bytes of its .mrpack
};
nlohmann::ordered_json toJSON(const modpackVersion& v);

// The project's versions that a server can run, in Modrinth's order, at most 60.
Result<std::vector<modpackVersion>> modpackVersions(std::string_view project);

// The .mrpack file of a version.
struct MrpackFileRef {
    std::string url;
    std::string sha1;
    int64_t size = 0;
    bool found = false;
};
MrpackFileRef mrpackFileOf(const mrVersion& version);

// A new server from the pack at `pack`, which moves into the server folder.
// `ref` holds what is known of the pack's origin (all empty for an upload).
Result<std::shared_ptr<Server>> createFromMrpack(ServerRegistrar& registry, std::string_view name,
                                                 const fs::path& pack, int maxRam, bool eula, ModpackRef ref);

// A new server from a Modrinth modpack version, its pack downloaded into the
// data folder's cache first.
Result<std::shared_ptr<Server>> createFromModrinthPack(ServerRegistrar& registry, const fs::path& dataDir,
                                                       std::string_view name, std::string_view versionId, int maxRam,
                                                       bool eula);

}  // namespace bv
