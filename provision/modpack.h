// Modpacks in Modrinth's .mrpack format (a ZIP archive): reading the index
// that names the game, the loader and every file of the pack, and putting
// the pack into a server folder at the end of its installation. Creating a
// server from a pack is in provision/modpack_create.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "server/server.h"

struct zip;  // libzip's archive

namespace bv {

namespace fs = std::filesystem;

// The pack waiting in a server folder from creation until it is applied.
inline constexpr const char* kPendingModpack = ".rovo-modpack.mrpack";

// One file of the index, to be downloaded.
struct MrpackFile {
    std::string path = {};                           // relative to the server folder, as listed
    std::map<std::string, std::string> hashes = {};  // "sha1", "sha512" -> hex
    std::string envClient = {};                      // "required", "optional", "unsupported"; empty: not given
    std::string envServer = {};
    std::vector<std::string> downloads = {};         // URLs, the first usable one wins
    int64_t fileSize = 0;
};

// modrinth.index.json
struct MrpackIndex {
    int formatVersion = 0;
    std::string game;
    std::string versionId;
    std::string name;
    std::vector<MrpackFile> files;
    std::map<std::string, std::string> dependencies;  // "minecraft", "fabric-loader", "forge", "neoforge", "quilt-loader"
};

// An open .mrpack, closed with the object.
class Mrpack {
public:
    // "모드팩 파일을 열 수 없습니다" when it is no ZIP archive.
    static Result<Mrpack> open(const fs::path& path);
    zip* archive() const { return zip_.get(); }

private:
    struct Closer {
        void operator()(zip* z) const;
    };
    std::unique_ptr<zip, Closer> zip_;
};

// The index at the archive's root, read with a 32 MiB limit.
Result<MrpackIndex> readMrpackIndex(const Mrpack& archive);
Result<MrpackIndex> readMrpack(const fs::path& path);

// What a pack's server runs: "fabric", "forge" or "neoforge", the game
// version and the loader version as the installation wants it.
struct MrpackServerType {
    std::string type;
    std::string mcVersion;
    std::string loaderVersion;
};
Result<MrpackServerType> mrpackServerType(const MrpackIndex& index);

// The first of the file's URLs with the https scheme and a host of the
// ModpackHosts setting.
Result<std::string> mrpackDownloadURL(const MrpackFile& file);

// Override files that belong to a player's game, not to a server, or that
// would replace the server's own settings.
bool skipOverride(std::string_view path);

// Downloads the pending pack's server files (four at a time, each checked
// against its SHA-1) and copies its override folders into the server
// folder, then marks the pack applied and deletes the pack file. Does
// nothing when the server has no pack waiting. On failure the pack file
// stays, so installing again retries the whole pack.
Status applyModpack(Server& server);

}  // namespace bv
