// JSON files on disk: indented by two spaces, replaced atomically through a
// temporary file and a rename (core/text_file.h) so a crash never leaves half
// a file behind.
//
// Failures that come from the operating system carry the std::error_code as
// a kind tag, so a caller can tell a missing file apart:
//   if (auto* ec = find<std::error_code>(err); ec && *ec == std::errc::no_such_file_or_directory)
#pragma once

#include <filesystem>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

namespace fs = std::filesystem;

// Writes the value (no final newline) with mode 0644 over `path`. The old
// file is untouched when writing fails.
Status writeJSONFile(const fs::path& path, const nlohmann::json& value);
Status writeJSONFile(const fs::path& path, const nlohmann::ordered_json& value);

// Reads and parses the whole file. `target` is changed only on success.
Status readJSONFile(const fs::path& path, nlohmann::json& target);
Status readJSONFile(const fs::path& path, nlohmann::ordered_json& target);

}  // namespace bv
