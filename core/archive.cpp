/*
 * Unpacks ZIP archives into a destination folder through libzip, keeping every entry inside it.
 * extractZip counts the entries against ExtractLimits and, when given a vetting callback, consults
 * it about every entry before anything is written. unzipEntry then resolves each name with
 * entryTarget, refuses paths through existing symbolic links, clears an earlier file of the same
 * name, and writes a folder, link or file. File and link contents are read through an
 * ExtractBudget reader that totals bytes across the whole archive, and dirSize separately totals
 * the bytes of a folder tree.
 */
#include "core/archive.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <zip.h>

#include "core/paths.h"
#include "core/archive_io.h"

namespace bv {

// ------------------------------------------------------------ entry paths

fs::path extractionRoot(const fs::path& dest) {
    std::error_code ec;
    // Falls back to the path as given when absolute fails; a trailing separator leaves an empty
    // filename, so "/srv/world/" becomes "/srv/world" and compares equal to it.
    fs::path root = fs::absolute(dest, ec);
    if (ec) root = dest;
    root = root.lexically_normal();
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    return root;
}

std::optional<fs::path> entryTarget(const fs::path& dest, std::string_view name) {
    // Archives made on Windows may separate folders with backslashes; reading
    // them as separators here keeps "..\" from slipping past on any system.
    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path root = extractionRoot(dest);
    // Normalizing resolves "." and "..", so a name like "a/../../x" climbs above root and is
    // refused below.
    fs::path target = (root / toPath(relative)).lexically_normal();
    if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
    // Root itself is accepted so callers can tell a folder entry like "./" apart; anything else
    // must be inside root as isInside judges.
    if (target == root || isInside(root, target)) return target;
    return std::nullopt;
}

bool isMacMetadata(std::string_view name) {
    // Splits on both separators and compares whole components, so "x/__MACOSX/y" matches but
    // "__MACOSX2" does not. The <= bound lets the last component be checked; an empty name checks
    // one empty component.
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = name.size();
        if (name.substr(start, end - start) == "__MACOSX") return true;
        start = end + 1;
    }
    return false;
}

Error badEntryPath(std::string_view name) { return Error(fmt::format("잘못된 압축 경로: {}", name)); }

Error unreadableArchive(const fs::path& archive, std::string_view detail) {
    return Error(fmt::format("압축 파일을 읽을 수 없습니다: {}. 파일이 손상되었거나 압축 파일이 아닙니다. "
                             "다시 받아 주세요",
                             pathText(archive.filename())))
        .causedBy(Error(std::string(detail)));
}

Error writeFailure(const fs::path& path, std::string_view detail) {
    return Error(fmt::format("압축을 풀 파일을 만들지 못했습니다: {} ({}). 디스크 공간과 폴더 권한을 확인해 주세요",
                             pathText(path), detail));
}

namespace {

// Like create_directories, with every folder it makes at mode 0755.
void createFolders(const fs::path& folder, std::error_code& ec) {
    // Recurses to the top missing ancestor first, so each folder is made here and given 0755 with
    // replace, independent of the process umask; the walk stops at a root path.
    ec.clear();
    if (fs::is_directory(folder, ec)) return;
    if (folder.has_relative_path() && folder.has_parent_path() && folder.parent_path() != folder) {
        createFolders(folder.parent_path(), ec);
        if (ec) return;
    }
    // create_directory returns false for a folder that already exists, whose mode is then left
    // alone.
    if (fs::create_directory(folder, ec) && !ec)
        fs::permissions(folder, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
}

}  // namespace

// Errors are ignored here; later writes into the folder report them.
void makeFolder(const fs::path& folder) {
    std::error_code ec;
    createFolders(folder, ec);
}

Status makeParentFolders(const fs::path& file) {
    std::error_code ec;
    createFolders(file.parent_path(), ec);
    if (ec) return fail(writeFailure(file.parent_path(), ec.message()));
    return {};
}

// Creates or truncates target and copies read's chunks until it returns 0; a read error is
// returned unchanged.
Status writeEntryFile(const fs::path& target, unsigned mode, const ChunkReader& read) {
    if (auto made = makeParentFolders(target); !made) return made;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return fail(writeFailure(target, "cannot open for writing"));
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto n = read(buffer.data(), buffer.size());
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        if (!out.write(buffer.data(), static_cast<std::streamsize>(*n)))
            return fail(writeFailure(target, "write failed"));
    }
    // Closing flushes, so the stream is checked again after close.
    out.close();
    if (!out) return fail(writeFailure(target, "write failed"));
    std::error_code ec;
    // Owner read and write bits are always added, so 0444 becomes 0644; a failure to set them is
    // ignored.
    fs::permissions(target, static_cast<fs::perms>((mode & 0777) | 0600), fs::perm_options::replace, ec);
    return {};
}

// Whether a folder between root and target (both left out) is a symbolic
// link: writing there would land wherever the link points.
bool crossesLink(const fs::path& root, const fs::path& target) {
    // Checks every component from root down to the target's parent without following links. For
    // root/a/b/c.txt it tests root/a and root/a/b; a link at the target itself is removed by
    // clearPlace instead.
    const fs::path relative = target.lexically_relative(root);
    fs::path at = root;
    for (auto part = relative.begin(); part != relative.end() && std::next(part) != relative.end(); ++part) {
        at /= *part;
        std::error_code ec;
        if (fs::is_symlink(fs::symlink_status(at, ec))) return true;
    }
    return false;
}

// A symbolic link's text must be relative, climb ("..") only before it names
// anything, and end inside the root when read from the link's folder. A ".."
// after a name would climb out of whatever that name later turns out to be,
// perhaps another link, so only leading ones mean on disk what they say.
bool linkStaysInside(const fs::path& root, const fs::path& link, const std::string& text) {
    const fs::path target = toPath(text);
    // Empty and absolute texts are refused.
    if (text.empty() || target.has_root_path()) return false;
    bool named = false;
    // "../x" passes this check, while "a/../../x" fails because its ".." follows "a".
    for (const auto& part : target) {
        if (part == "..") {
            if (named) return false;
        } else if (part != "." && !part.empty()) {
            named = true;
        }
    }
    // Resolved from the folder holding the link: link root/d/l with text "../x" gives root/x,
    // which is inside.
    fs::path resolved = (link.parent_path() / target).lexically_normal();
    if (!resolved.has_filename() && resolved.has_relative_path()) resolved = resolved.parent_path();
    return resolved == root || isInside(root, resolved);
}

Status placeSymlink(const fs::path& root, const fs::path& target, std::string_view name, const std::string& text) {
    if (!linkStaysInside(root, target, text)) return fail(badEntryPath(fmt::format("{} → {}", name, text)));
    if (auto made = makeParentFolders(target); !made) return made;
    std::error_code ec;
    fs::create_symlink(toPath(text), target, ec);
    if (ec) return fail(writeFailure(target, ec.message()));
    return {};
}

// Makes room for an entry: an earlier file or link of the same name goes
// (later entries replace earlier ones, and a link must never be written
// through); a folder stays for a folder entry.
Status clearPlace(const fs::path& target, bool forFolder) {
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(target, ec);
    // symlink_status looks at a link itself, so the link is removed rather than its target.
    // fs::remove deletes files, links and empty folders; a non-empty folder in the way of a file
    // entry yields an error.
    if (!fs::exists(status) || (forFolder && fs::is_directory(status))) return {};
    fs::remove(target, ec);
    if (ec) return fail(writeFailure(target, ec.message()));
    return {};
}

ExtractBudget::ExtractBudget(const fs::path& archive, const ExtractLimits& limits)
    : archive_(archive), limits_(limits) {}

Status ExtractBudget::addEntries(int64_t n) {
    // Counts accumulate across calls, and the check is against the running total.
    entries_ += n;
    if (entries_ <= limits_.maxEntries) return {};
    return fail(fmt::format("압축 파일에 항목이 너무 많습니다: {} ({}개 넘게 들어 있습니다). 올바른 압축 파일인지 "
                            "확인하고 다시 받아 주세요",
                            pathText(archive_.filename()), limits_.maxEntries));
}

ChunkReader ExtractBudget::counted(ChunkReader read) {
    // Every reader made from one budget adds to the same bytes_, so the limit covers the whole
    // archive rather than one entry. The lambda captures this, so the budget must outlive its
    // readers.
    return [this, read = std::move(read)](char* buffer, size_t size) -> Result<size_t> {
        auto n = read(buffer, size);
        if (!n) return n;
        bytes_ += static_cast<int64_t>(*n);
        if (bytes_ > limits_.maxBytes)
            return fail(fmt::format("압축 파일을 풀면 너무 큽니다: {} (풀린 내용이 {} MiB를 넘습니다). 올바른 압축 "
                                    "파일인지 확인하고 다시 받아 주세요",
                                    pathText(archive_.filename()), limits_.maxBytes >> 20));
        return n;
    };
}

// ------------------------------------------------------------------- zip

namespace {

struct ZipCloser {
    // zip_discard closes the archive without writing anything back.
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// Turns a libzip open error code into its message text.
std::string zipErrorText(int code) {
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The type and permission bits a Unix archiver stored; 0 when it stored none.
unsigned zipUnixMode(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // The mode is taken only from archives made on Unix; any other host gives 0, which unzipEntry
    // treats as a plain file with mode 0644.
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX)
        return attributes >> 16;
    return 0;
}

// Unix st_mode type field and its values for regular files, folders and symbolic links.
constexpr unsigned kTypeBits = 0170000;
constexpr unsigned kFileType = 0100000;
constexpr unsigned kFolderType = 0040000;
constexpr unsigned kLinkType = 0120000;
// Longer link texts are no paths any system would follow.
constexpr size_t kMaxLinkText = 4096;

// Filled in by unzipEntry for one entry: name views libzip's stored name, and target is the
// checked destination path.
struct ZipEntry {
    zip_t* zip = nullptr;
    zip_uint64_t index = 0;
    const fs::path* archive = nullptr;
    std::string_view name;
    fs::path target;
};

Result<std::unique_ptr<zip_file_t, ZipFileCloser>> openEntry(const ZipEntry& e) {
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(e.zip, e.index, 0));
    if (!file) return fail(unreadableArchive(*e.archive, zip_strerror(e.zip)));
    return file;
}

ChunkReader entryReader(zip_file_t* file, const fs::path& archive) {
    // Captures archive by reference, so the archive path must outlive the reader. A negative
    // zip_fread result is a read error; 0 means the entry is exhausted.
    return [file, &archive](char* buffer, size_t size) -> Result<size_t> {
        const zip_int64_t n = zip_fread(file, buffer, size);
        if (n < 0) return fail(unreadableArchive(archive, zip_file_strerror(file)));
        return static_cast<size_t>(n);
    };
}

// A link entry holds its target as its content; it gets the same rules as a
// link in a tar archive.
Status writeZipLink(const ZipEntry& e, const fs::path& root, ExtractBudget& budget) {
    // The link text is read through the budget like any content and refused once it exceeds
    // kMaxLinkText.
    auto file = openEntry(e);
    if (!file) return fail(file.error());
    const ChunkReader read = budget.counted(entryReader(file->get(), *e.archive));
    std::string text;
    char buffer[512];
    for (;;) {
        auto n = read(buffer, sizeof buffer);
        if (!n) return fail(n.error());
        if (*n == 0) break;
        text.append(buffer, *n);
        if (text.size() > kMaxLinkText) return fail(badEntryPath(e.name));
    }
    return placeSymlink(root, e.target, e.name, text);
}

// A restored world or server keeps the times its files had (the game and
// backup tools look at them); an entry without a time keeps the new one.
void keepModificationTime(const ZipEntry& e) {
    zip_stat_t st;
    zip_stat_init(&st);
    // A failure to set the time is ignored.
    if (zip_stat_index(e.zip, e.index, 0, &st) != 0 || !(st.valid & ZIP_STAT_MTIME)) return;
    std::error_code ec;
    fs::last_write_time(e.target, std::chrono::file_clock::from_sys(std::chrono::system_clock::from_time_t(st.mtime)), ec);
}

Status unzipEntry(ZipEntry& e, const fs::path& root, ExtractBudget& budget) {
    // Order matters: the name and its target are checked before any disk access, links along the
    // way are refused before clearPlace removes anything, and content is read only for files and
    // links.
    const char* stored = zip_get_name(e.zip, e.index, 0);
    if (!stored) return fail(unreadableArchive(*e.archive, zip_strerror(e.zip)));
    e.name = stored;
    if (isMacMetadata(e.name)) return {};
    const auto target = entryTarget(root, e.name);
    if (!target) return fail(badEntryPath(e.name));
    e.target = *target;
    const unsigned mode = zipUnixMode(e.zip, e.index);
    const unsigned type = mode & kTypeBits;
    const bool folder = e.name.ends_with('/') || e.name.ends_with('\\') || type == kFolderType;
    // A folder entry naming root itself, such as "./", is skipped; any other entry resolving to
    // root is refused by the next check.
    if (folder && e.target == root) return {};
    if (e.target == root || crossesLink(root, e.target)) return fail(badEntryPath(e.name));
    if (type != 0 && type != kFileType && type != kFolderType && type != kLinkType) return {};  // devices, pipes
    if (auto cleared = clearPlace(e.target, folder); !cleared) return cleared;
    if (folder) {
        makeFolder(e.target);  // an unusable folder shows up when its files are written
        return {};
    }
    if (type == kLinkType) return writeZipLink(e, root, budget);
    auto file = openEntry(e);
    if (!file) return fail(file.error());
    // An entry without stored permission bits gets 0644.
    const unsigned bits = mode & 0777;
    auto written = writeEntryFile(e.target, bits ? bits : 0644, budget.counted(entryReader(file->get(), *e.archive)));
    // The time is set only after the file is completely written, since writing would change it
    // again.
    if (written) keepModificationTime(e);
    return written;
}

// Which entries to leave out, decided for all of them before anything is
// written; an error refuses the archive.
Result<std::vector<bool>> vetEntries(zip_t* zip, zip_int64_t count, const fs::path& archive, const fs::path& root,
                                     const ZipEntryVetting& vet) {
    // Uses the same name, target and type rules as unzipEntry so the callback sees what would be
    // written. macOS metadata entries keep false here, and unzipEntry skips them anyway.
    std::vector<bool> skip(static_cast<size_t>(count), false);
    for (zip_int64_t i = 0; i < count; ++i) {
        const auto index = static_cast<zip_uint64_t>(i);
        const char* stored = zip_get_name(zip, index, 0);
        if (!stored) return fail(unreadableArchive(archive, zip_strerror(zip)));
        const std::string_view name = stored;
        if (isMacMetadata(name)) continue;
        const auto target = entryTarget(root, name);
        if (!target) return fail(badEntryPath(name));
        const unsigned type = zipUnixMode(zip, index) & kTypeBits;
        const ZipEntryFacts facts{name, *target, name.ends_with('/') || name.ends_with('\\') || type == kFolderType,
                                  type == kLinkType};
        auto skipped = vet(facts);
        if (!skipped) return std::unexpected(skipped.error());
        skip[static_cast<size_t>(i)] = *skipped;
    }
    return skip;
}

Status extractZip(const fs::path& archive, const fs::path& dest, const ZipEntryVetting* vet,
                  const ExtractLimits& limits) {
    int code = 0;
    // Opens read-only; the unique_ptr discards the handle on every return path.
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(pathText(archive).c_str(), ZIP_RDONLY, &code));
    if (!zip) return fail(unreadableArchive(archive, zipErrorText(code)));
    ExtractBudget budget(archive, limits);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // The entry count is checked against the limit before any entry is read.
    if (auto fits = budget.addEntries(count); !fits) return fits;
    const fs::path root = extractionRoot(dest);
    std::vector<bool> skip;
    // Vetting covers all entries before makeFolder, so a refused archive leaves the destination
    // untouched.
    if (vet) {
        auto vetted = vetEntries(zip.get(), count, archive, root, *vet);
        if (!vetted) return std::unexpected(vetted.error());
        skip = std::move(*vetted);
    }
    makeFolder(root);
    // Stops at the first failing entry; entries already extracted stay on disk.
    for (zip_int64_t i = 0; i < count; ++i) {
        if (!skip.empty() && skip[static_cast<size_t>(i)]) continue;
        ZipEntry e{zip.get(), static_cast<zip_uint64_t>(i), &archive, {}, {}};
        if (auto done = unzipEntry(e, root, budget); !done) return done;
    }
    return {};
}

}  // namespace

Status unzip(const fs::path& archive, const fs::path& dest, const ExtractLimits& limits) {
    return extractZip(archive, dest, nullptr, limits);
}

// Like unzip, but vet may skip entries or refuse the archive before anything is written.
Status unzipVetted(const fs::path& archive, const fs::path& dest, const ZipEntryVetting& vet,
                   const ExtractLimits& limits) {
    return extractZip(archive, dest, &vet, limits);
}

// --------------------------------------------------------------- dirSize

int64_t dirSize(const fs::path& folder) {
    // Unreadable folders are skipped, and an iteration error ends the walk with the total so far.
    // Links to folders are not descended into.
    int64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        const fs::file_status status = it->symlink_status(entryError);
        if (entryError) continue;
        if (fs::is_regular_file(status)) {
            const auto size = it->file_size(entryError);
            // Entries whose status or size cannot be read add nothing.
            if (!entryError) total += static_cast<int64_t>(size);
        } else if (fs::is_symlink(status)) {
            // A link weighs its own text, as the system reports it.
            const auto text = fs::read_symlink(it->path(), entryError);
            if (!entryError) total += static_cast<int64_t>(text.native().size());
        }
    }
    return total;
}

}  // namespace bv
