// untarGz: the .tar.gz extractor, on top of libarchive's reader. Writing is
// ours rather than libarchive's disk writer, so that every path and link is
// checked by the same rules as ZIP entries before anything touches the disk.

#include <archive.h>
#include <archive_entry.h>

#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/archive.h"
#include "core/archive_io.h"

namespace bv {
namespace {

// Deleter for the unique_ptr in untarGz, so the reader is released on every return path, early
// errors included.
struct ArchiveFree {
    void operator()(archive* a) const { archive_read_free(a); }
};

// The archive file as libarchive's input, read block by block.
struct FileSource {
    std::ifstream in;
    // The pointer readBlock hands to libarchive points into this buffer, which the next readBlock
    // call overwrites.
    std::array<char, 64 * 1024> buffer;
};

// Returns the byte count of one block; a short last read still returns its partial count via
// gcount, and a stream already at end of file reads nothing and returns 0, which libarchive takes
// as the end. Only bad() counts as an error, because end of file also sets failbit. Example: a 100
// KiB file gives 65536, then 36864, then 0.
la_ssize_t readBlock(archive* a, void* data, const void** block) {
    auto* source = static_cast<FileSource*>(data);
    source->in.read(source->buffer.data(), static_cast<std::streamsize>(source->buffer.size()));
    if (source->in.bad()) {
        archive_set_error(a, EIO, "read error");
        return -1;
    }
    *block = source->buffer.data();
    return static_cast<la_ssize_t>(source->in.gcount());
}

std::string libraryError(archive* a) {
    const char* text = archive_error_string(a);
    return text ? text : "unknown error";
}

// Entry texts in UTF-8 where libarchive can convert them, else as stored.
std::string entryText(const char* utf8, const char* stored) {
    // Both null gives an empty string, which untarEntry reads as "no hard link".
    if (utf8) return utf8;
    return stored ? stored : "";
}

// The entry pointer comes from the reader and is only valid until the next header is read, so a
// TarEntry lives for one loop iteration.
struct TarEntry {
    archive* reader = nullptr;
    archive_entry* entry = nullptr;
    const fs::path* archivePath = nullptr;
    std::string name;
    fs::path target;
};

Status writeRegular(const TarEntry& e, ExtractBudget& budget) {
    const auto mode = static_cast<unsigned>(archive_entry_perm(e.entry));
    // Reading through budget.counted makes every byte count toward maxBytes; a negative result
    // from libarchive becomes an unreadable-archive error, and 0 ends the file.
    return writeEntryFile(e.target, mode, budget.counted([&](char* buffer, size_t size) -> Result<size_t> {
        const la_ssize_t n = archive_read_data(e.reader, buffer, size);
        if (n < 0) return fail(unreadableArchive(*e.archivePath, libraryError(e.reader)));
        return static_cast<size_t>(n);
    }));
}

Status writeSymlink(const TarEntry& e, const fs::path& root) {
    const std::string text = entryText(archive_entry_symlink_utf8(e.entry), archive_entry_symlink(e.entry));
    return placeSymlink(root, e.target, e.name, text);
}

// A hard link names an earlier entry of the archive; it may only join an
// ordinary file inside the root (joining a link would move where its
// relative text points).
Status writeHardLink(const TarEntry& e, const fs::path& root, const std::string& sourceName) {
    // The source is resolved by the same entryTarget rules as any entry, and is refused when it
    // escapes, is the root, lies below a linked folder, or is not a regular file. symlink_status
    // means a link is judged as itself, not by what it points to.
    const auto source = entryTarget(root, sourceName);
    std::error_code ec;
    if (!source || *source == root || crossesLink(root, *source) ||
        !fs::is_regular_file(fs::symlink_status(*source, ec)))
        return fail(badEntryPath(fmt::format("{} → {}", e.name, sourceName)));
    if (auto made = makeParentFolders(e.target); !made) return made;
    fs::create_hard_link(*source, e.target, ec);
    if (ec) return fail(writeFailure(e.target, ec.message()));
    return {};
}

Status untarEntry(TarEntry& e, const fs::path& root, ExtractBudget& budget) {
    // Steps run in a fixed order: name, metadata skip, containment, the root case, the
    // linked-folder check, and only then any change on disk.
    e.name = entryText(archive_entry_pathname_utf8(e.entry), archive_entry_pathname(e.entry));
    if (isMacMetadata(e.name)) return {};
    const auto target = entryTarget(root, e.name);
    if (!target) return fail(badEntryPath(e.name));
    e.target = *target;
    const auto type = archive_entry_filetype(e.entry);
    // "." or "./" as a folder maps to the root, which makeFolder already created.
    if (type == AE_IFDIR && e.target == root) return {};
    // Any other entry resolving to the root would replace the destination itself.
    if (e.target == root || crossesLink(root, e.target)) return fail(badEntryPath(e.name));

    const std::string hardLink = entryText(archive_entry_hardlink_utf8(e.entry), archive_entry_hardlink(e.entry));
    // A header that names a hard link is treated as a hard link whatever its type.
    const bool folder = type == AE_IFDIR && hardLink.empty();
    if (hardLink.empty() && !folder && type != AE_IFREG && type != AE_IFLNK) return {};  // devices, pipes, sockets
    // Clearing first removes an earlier file or link of the same name, so nothing is written
    // through a link.
    if (auto cleared = clearPlace(e.target, folder); !cleared) return cleared;
    if (folder) {
        makeFolder(e.target);
        return {};
    }
    if (!hardLink.empty()) return writeHardLink(e, root, hardLink);
    if (type == AE_IFLNK) return writeSymlink(e, root);
    return writeRegular(e, budget);
}

}  // namespace

// reader is declared after source, so it is freed first, while the FileSource it reads from still
// exists.
Status untarGz(const fs::path& archivePath, const fs::path& dest, const ExtractLimits& limits) {
    auto source = std::make_unique<FileSource>();
    source->in.open(archivePath, std::ios::binary);
    if (!source->in) return fail(unreadableArchive(archivePath, "cannot open the file"));
    std::unique_ptr<archive, ArchiveFree> reader(archive_read_new());
    // Only the gzip filter and the tar format are enabled, so any other input fails at open or at
    // the first header.
    archive_read_support_filter_gzip(reader.get());
    archive_read_support_format_tar(reader.get());
    if (archive_read_open(reader.get(), source.get(), nullptr, readBlock, nullptr) != ARCHIVE_OK)
        return fail(unreadableArchive(archivePath, libraryError(reader.get())));

    const fs::path root = extractionRoot(dest);
    makeFolder(root);
    ExtractBudget budget(archivePath, limits);
    for (;;) {
        TarEntry e{reader.get(), nullptr, &archivePath, {}, {}};
        const int read = archive_read_next_header(reader.get(), &e.entry);
        if (read == ARCHIVE_EOF) return {};
        // Warnings still extract; only results below ARCHIVE_WARN (failed or fatal) stop the run.
        if (read < ARCHIVE_WARN) return fail(unreadableArchive(archivePath, libraryError(reader.get())));
        // Entries are counted before they are handled, so skipped and refused ones count too.
        if (auto counted = budget.addEntries(1); !counted) return counted;
        // The first failing entry ends the run; files already written stay.
        if (auto done = untarEntry(e, root, budget); !done) return done;
    }
}

}  // namespace bv
