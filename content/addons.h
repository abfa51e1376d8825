// A Java server's plugin and mod jars on disk: listing them with what each
// jar says about itself, switching them off and on by a ".disabled" suffix,
// deleting them, and saving uploaded jars.
#pragma once

#include <cstdint>
#include <filesystem>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "api/part_upload.h"
#include "core/error.h"
#include "server/server.h"

namespace bv {

struct AddonFile {
    std::string file;  // as on disk, with ".disabled" when switched off
    std::string name;
    std::string version;
    bool enabled = true;
    std::int64_t size = 0;
    std::int64_t modified = 0;  // seconds since the Unix epoch
    std::string projectId;      // from the add-on index; may be empty
    std::string icon;           // likewise
};

nlohmann::ordered_json toJson(const AddonFile& addon);

// Every `.jar` and `.jar.disabled` file of the kind's folder, sorted by name
// regardless of letter case. An unreadable folder lists as empty.
Result<std::vector<AddonFile>> listAddons(const Server& server, std::string_view kind);

// Tag of the errors of the rename or deletion itself (as opposed to a
// refused kind or name), which a running server usually explains.
struct AddonFileBusy {};

Status toggleAddon(const Server& server, std::string_view kind, std::string_view file, bool enabled);
Status deleteAddon(const Server& server, std::string_view kind, std::string_view file);

// Largest jar an upload may hold.
inline constexpr std::int64_t kMaxAddonUpload = std::int64_t{1} << 30;

// One uploaded jar on its way into the kind's folder: written to "<name>.part"
// as it arrives, checked to be a zip, then renamed over any older copy
// (enabled or not). The ".part" file is gone whenever the upload fails or is
// abandoned.
class AddonUpload {
public:
    // Checks the kind and the name and opens the ".part" file.
    static Result<AddonUpload> begin(const Server& server, std::string_view kind, std::string_view uploadName,
                                     std::int64_t limit = kMaxAddonUpload);

    const std::string& name() const { return part_.name(); }
    // After a failure every later call returns the same error.
    Status write(const char* data, std::size_t size) { return part_.write(data, size); }
    // Returns the saved file name.
    Result<std::string> finish();

private:
    explicit AddonUpload(PartFile part) : part_(std::move(part)) {}
    PartFile part_;
};

// The whole of `data` as one upload named `uploadName`.
Result<std::string> saveUpload(const Server& server, std::string_view kind, std::string_view uploadName,
                               std::istream& data);

}  // namespace bv
