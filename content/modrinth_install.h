// Installing Modrinth projects into a server's add-on folder: the version
// that fits the server, its file verified by checksum, an older file of the
// same project replaced, the origin recorded in the add-on index, and the
// required dependencies installed the same way. Also the update check of
// the add-ons already there.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "content/modrinth.h"
#include "core/error.h"

namespace bv {

class Server;

struct installResult {
    std::vector<std::string> installed;  // titles (or file names), the requested project first
    std::vector<std::string> skipped;    // required dependencies with no version for the server
};
// {"installed": [...], "skipped": [...]}, an empty list as null.
nlohmann::ordered_json toJSON(const installResult& result);

// "마인크래프트 <version>에 맞는 파일이 없습니다", of kind NoVersion.
Error noVersionError(const std::string& gameVersion);
// The first release of the list, else the first version; the list must not be empty.
const mrVersion& preferRelease(const std::vector<mrVersion>& versions);
// The last file marked primary, or the first file; the version must have one.
const mrFile& fileToInstall(const mrVersion& version);

// Dependencies deeper than this below the requested project are left out.
inline constexpr int kMaxDependencyDepth = 6;

// Installs the project into the kind's folder. Without `force` only versions
// for the server's game version count; a project without one fails with
// NoVersion.
Result<installResult> installModrinth(Server& server, std::string_view kind, std::string_view projectId, bool force);

// One installed jar with a newer version on Modrinth.
struct AddonUpdate {
    std::string file;       // the jar in the kind's folder
    std::string projectId;
    std::string current;    // the version the installed jar declares, else ""
    std::string latest;     // version_number of the newer version
    std::string versionId;
    mrVersion version;      // the newer version itself
};
nlohmann::ordered_json toJSON(const AddonUpdate& update);

// Asks Modrinth in one request which of the kind's enabled jars have a newer
// version for the server's loaders and game version. Jars Modrinth does not
// know are not listed.
Result<std::vector<AddonUpdate>> findUpdates(Server& server, std::string_view kind);

// Installs the newer version of `file` (of every listed jar when `file` is
// empty), replacing the old jar.
Result<installResult> applyUpdates(Server& server, std::string_view kind, std::string_view file);

}  // namespace bv
