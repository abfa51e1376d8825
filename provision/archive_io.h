// Pieces shared by the ZIP and tar extractors (provision/archive.h): the
// destination's normal form, the common errors and the streaming file write.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string_view>

#include "app/error.h"

namespace bv {

namespace fs = std::filesystem;

// The destination made absolute and normalised, without a trailing separator.
fs::path extractionRoot(const fs::path& dest);

// "잘못된 압축 경로: <name as stored>"
Error badEntryPath(std::string_view name);
// The archive is damaged, cut short or no archive at all; `detail` (the
// library's words) becomes the cause.
Error unreadableArchive(const fs::path& archive, std::string_view detail);
// A file or folder of the extraction could not be made or written.
Error writeFailure(const fs::path& path, std::string_view detail);

// Creates the folder and its parents; failures are left to the writes that follow.
void makeFolder(const fs::path& folder);
Status makeParentFolders(const fs::path& file);

// Fills `buffer` with up to `size` bytes of the entry; 0 at its end.
using ChunkReader = std::function<Result<size_t>(char* buffer, size_t size)>;

// Creates (or truncates) the file, parents included, copies the entry into
// it block by block and gives it `mode`'s permission bits plus owner read
// and write.
Status writeEntryFile(const fs::path& target, unsigned mode, const ChunkReader& read);

}  // namespace bv
