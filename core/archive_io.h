// Pieces shared by the ZIP and tar extractors (core/archive.h): the
// destination's normal form, the common errors and the streaming file write.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error.h"
#include "core/archive.h"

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

// Whether a folder between root and target (both left out) is a symbolic
// link: writing there would land wherever the link points.
bool crossesLink(const fs::path& root, const fs::path& target);
// Whether a symbolic link at `link` with the text `text` points inside root.
bool linkStaysInside(const fs::path& root, const fs::path& link, const std::string& text);
// Makes the symbolic link `target` (the entry `name`) with the text `text`,
// refused when it would point outside root.
Status placeSymlink(const fs::path& root, const fs::path& target, std::string_view name, const std::string& text);
// Makes room for an entry: an earlier file or link of the same name goes; a
// folder stays for a folder entry.
Status clearPlace(const fs::path& target, bool forFolder);

// Counts one extraction against its ExtractLimits.
class ExtractBudget {
public:
    ExtractBudget(const fs::path& archive, const ExtractLimits& limits);
    // Fails, in Korean, once more entries than allowed were counted.
    Status addEntries(int64_t n);
    // `read`, failing once the bytes read through every counted reader of
    // this extraction pass the cap.
    ChunkReader counted(ChunkReader read);

private:
    fs::path archive_;
    ExtractLimits limits_;
    int64_t entries_ = 0;
    int64_t bytes_ = 0;
};

// Creates (or truncates) the file, parents included, copies the entry into
// it block by block and gives it `mode`'s permission bits plus owner read
// and write.
Status writeEntryFile(const fs::path& target, unsigned mode, const ChunkReader& read);

}  // namespace bv
