// Datapacks of a Java server's active world: zip files or folders with a
// pack.mcmeta in the world's `datapacks` folder, switched off by moving them
// to its sibling `datapacks-disabled`. Listing, switching, deleting and
// uploads, plus the readers of pack.mcmeta and of zip layouts that the
// server resource pack shares.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include <zip.h>

#include "api/part_upload.h"
#include "core/error.h"
#include "server/server.h"

namespace bv {

struct PackFile {
    std::string file;  // entry name on disk
    std::string name;  // the index title, else the entry name (a file's without its extension)
    std::string description;
    bool enabled = true;
    bool folder = false;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // seconds since the Unix epoch
    std::string projectId;      // from the add-on index; may be empty
    std::string icon;           // likewise
};
nlohmann::ordered_json toJson(const PackFile& pack);

struct DatapackDirs {
    std::filesystem::path enabled;   // <active world>/datapacks
    std::filesystem::path disabled;  // <active world>/datapacks-disabled
};
// Refused for Bedrock servers, which take add-ons instead.
Result<DatapackDirs> datapackDirs(const Server& server);

// Both folders (enabled first), sorted by name regardless of letter case; a
// pack present in both is listed twice. Unreadable folders list as empty.
Result<std::vector<PackFile>> listDatapacks(const Server& server);

// Moves the entry between the two folders, replacing what is at the target.
// A name that is not where it would come from is no error.
Status toggleDatapack(const Server& server, std::string_view file, bool enabled);
// Removes the entry from both folders and from the add-on index.
Status deleteDatapack(const Server& server, std::string_view file);

// Tag of the errors of moving or removing files (as opposed to a refused
// name), which a running server holding them open usually explains.
struct DatapackFileBusy {};

// Largest datapack an upload may hold.
inline constexpr std::int64_t kMaxDatapackUpload = std::int64_t{2} << 30;

// One uploaded zip on its way into the enabled folder. A proper datapack zip
// is kept as it is; a zip with the pack inside a folder is unpacked as that
// folder. Resource packs and zips without pack.mcmeta are refused.
class DatapackUpload {
public:
    static Result<DatapackUpload> begin(const Server& server, std::string_view uploadName);
    Status write(const char* data, std::size_t size) { return part_.write(data, size); }
    // Returns the entry name the pack was saved under.
    Result<std::string> finish();

private:
    DatapackUpload(PartFile part, std::filesystem::path disabled)
        : part_(std::move(part)), disabled_(std::move(disabled)) {}
    PartFile part_;
    std::filesystem::path disabled_;
};

// The description of a pack folder's or zip's pack.mcmeta (at the top),
// and whether one was found and read.
std::pair<std::string, bool> packMeta(const std::filesystem::path& path, bool folder);
// `pack.description` of a pack.mcmeta as plain text; false when the text is
// no JSON object.
std::pair<std::string, bool> parsePackMeta(std::string_view bytes);
// The plain text of a JSON text component (string, object or array).
std::string componentText(const nlohmann::json& component);

struct PackZipKind {
    std::string prefix;  // folder of the shallowest pack.mcmeta, with its "/"; "" at the top
    bool hasMeta = false;
    bool hasData = false;    // some entry below prefix + "data/"
    bool hasAssets = false;  // some entry below prefix + "assets/"
};
PackZipKind packZipKind(zip_t* zip);

// Unpacks the entries below `prefix` into `target`; names that would climb
// out of it, and macOS metadata, are skipped.
Status extractZipRoot(zip_t* zip, std::string_view prefix, const std::filesystem::path& target);

}  // namespace bv
