// Unpacking a server archive over an installed server without touching the
// user's settings and lists.
#pragma once

#include <filesystem>
#include <set>
#include <string>

#include "core/error.h"

namespace bv {

namespace fs = std::filesystem;

// server.properties, allowlist.json and permissions.json at the archive root.
const std::set<std::string>& bedrockKeepFiles();

// Whether the archive holds an entry stored exactly as `name`; an error when
// it is no ZIP.
Result<bool> zipHasEntry(const fs::path& archive, const std::string& name);

// Unpacks the archive into `dest`. An entry that lands on a name of `keep`
// (a path below dest with forward slashes, however the entry spells it) is
// skipped when that file exists. Refused before anything is written: an
// archive without `required` at its root, an entry that would leave dest,
// and a folder or link entry that would replace a kept file. `required`
// ends up executable.
Status unzipKeep(const fs::path& archive, const fs::path& dest, const std::set<std::string>& keep,
                 const std::string& required);

}  // namespace bv
