// Unpacking downloaded and uploaded archives into a folder without letting
// any entry land outside it, and measuring folders.
//
// Both extractors refuse, with "잘못된 압축 경로: <name>", an entry whose
// path (absolute, or climbing out with "..") would leave the destination,
// and skip the "__MACOSX" metadata that archivers on macOS add. Content is
// copied in blocks, never held whole in memory. Files already written when
// an extraction stops stay where they are: callers extract into a temporary
// folder and rename it into place only after a complete run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

#include "core/error.h"

namespace bv {

namespace fs = std::filesystem;

// Caps on one extraction, against archives made to fill the disk (a few
// kilobytes of zeros that unpack to terabytes) or to flood the folder with
// entries. Passing either fails in Korean.
struct ExtractLimits {
    int64_t maxBytes = int64_t{32} << 30;  // the content of all entries together
    int64_t maxEntries = 500'000;          // entries of every kind, skipped ones too
};

// Both extractors refuse a symbolic link whose target would lie outside the
// destination, never write through a link, and skip devices, pipes and
// sockets. Links that stay inside (a JDK's legal notices) are kept.

// A ZIP archive. Files get their stored permission bits plus owner read and
// write; folders are created as needed; entries a Unix archiver marked as
// symbolic links hold the link text.
Status unzip(const fs::path& archive, const fs::path& dest, const ExtractLimits& limits = {});

// What unzipVetted tells the vetting function about one entry.
struct ZipEntryFacts {
    std::string_view name;  // as stored
    fs::path target;        // where it would go (inside the destination)
    bool folder = false;
    bool link = false;
};
// Answers, before anything is written, whether to skip the entry (true) or
// refuses the whole archive (an error).
using ZipEntryVetting = std::function<Result<bool>(const ZipEntryFacts&)>;

// unzip, but every entry is first vetted: an entry path that leaves the
// destination, or an error from `vet`, refuses the archive before any file
// is written; entries the vetting skips are left alone.
Status unzipVetted(const fs::path& archive, const fs::path& dest, const ZipEntryVetting& vet,
                   const ExtractLimits& limits = {});

#ifndef _WIN32
// A gzip-compressed tar archive (the Java runtimes for Linux). A hard link
// may only join an ordinary file extracted before it. Windows runtimes come
// as zip, so the Windows program has no tar reader.
Status untarGz(const fs::path& archive, const fs::path& dest, const ExtractLimits& limits = {});
#endif

// Where an entry stored as `name` goes below `dest` (absolute and
// normalised, without a trailing separator): `dest` itself for "." or "./",
// nothing when the entry would leave it.
std::optional<fs::path> entryTarget(const fs::path& dest, std::string_view name);

// Whether an entry belongs to macOS metadata ("__MACOSX/..." at any level).
bool isMacMetadata(std::string_view name);

// Total bytes of everything below the folder that is not a folder; entries
// that cannot be read are skipped, links are not followed.
int64_t dirSize(const fs::path& folder);

}  // namespace bv
