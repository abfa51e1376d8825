// Bedrock add-ons: behaviour and resource packs imported from .mcpack,
// .mcaddon and .zip archives into the server's `behavior_packs` and
// `resource_packs` folders. The packs we manage are kept, with their enabled
// flag and order, in `.rovo-bepacks.json` in the server folder; the active
// world's `world_behavior_packs.json` and `world_resource_packs.json` are
// rewritten from it, keeping every entry we do not manage after ours.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

class Server;
namespace fs = std::filesystem;

struct BedrockPack {
    std::string uuid;  // trimmed, lower case
    std::array<int, 3> version{1, 0, 0};
    std::string name;
    std::string description;
    std::string type;    // "behavior" or "resource"; empty while unknown
    std::string folder;  // below the type's pack folder
    bool enabled = true;
    int64_t size = 0;    // filled in when listing
};

nlohmann::ordered_json toJson(const BedrockPack& pack);

// ---- reading manifests

// Hand-written manifest text made parseable: a leading byte-order mark,
// "//" and "/* */" comments outside strings, and commas before "}" or "]"
// are dropped.
std::string looseJSON(std::string_view bytes);
// A list of integers (padded or cut to 3), a text such as "1.2.3-beta", else 1.0.0.
std::array<int, 3> parseBEVersion(const nlohmann::json& raw);
// Fills uuid, version, name, description, type and enabled from a
// manifest.json. Answers the last module type it did not recognise (lower
// case; empty when none), which names what the archive holds instead of a
// pack when the type stays empty.
Result<std::string> parseBEManifest(std::string_view bytes, BedrockPack& pack);
bool isBEArchive(std::string_view name);
// "<name made safe>-<first 8 characters of the uuid without dashes>".
std::string bePackFolderName(const BedrockPack& pack);

// ---- the index and the world lists

// "behavior_packs" / "resource_packs"; empty for an unknown type.
std::string bePackFolderOf(std::string_view type);
std::string beWorldListOf(std::string_view type);
fs::path bePackIndexPath(const Server& server);
// One lock for every server's pack index, held across a load, change and write.
std::mutex& bePackIndexMutex();
// The entries that count: a known type and a folder that exists.
std::vector<BedrockPack> loadBedrockPacks(const Server& server);
// The uuid of every entry of the file, counting or not: a change passes them
// to syncBedrockPacks as removed, so that entries it drops from the index
// (their folder deleted by hand) leave the world lists too.
std::vector<std::string> bePackIndexUuids(const Server& server);
Status writeBedrockPacks(const Server& server, const std::vector<BedrockPack>& packs);
// loadBedrockPacks with sizes, behaviour packs first, index order within a type.
std::vector<BedrockPack> listBedrockPacks(const Server& server);

// A world's pack list rewritten: the enabled packs of `type` from `packs` in
// their order, then every old entry whose pack_id (lower-cased) is not in
// `managed`, in its old order.
nlohmann::json rewriteWorldList(const nlohmann::json& old, const std::vector<BedrockPack>& packs,
                                std::string_view type, const std::set<std::string>& managed);
// Brings the active world's two lists up to date with the index. `removed`:
// packs just taken out of the index whose entries must go as well.
Status syncBedrockPacks(const Server& server, const std::vector<std::string>& removed = {});

// ---- changes

// Imports every pack of the archive (`fileName` is the name it was uploaded as).
Result<std::vector<BedrockPack>> importBedrockPack(Server& server, const fs::path& archive,
                                                   std::string_view fileName);
Status toggleBedrockPack(Server& server, std::string_view uuid, bool enabled);
Status deleteBedrockPack(Server& server, std::string_view uuid);
Status orderBedrockPacks(Server& server, std::string_view type, const std::vector<std::string>& uuids);

}  // namespace bv
