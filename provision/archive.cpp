/*
 * Extracts ZIP archives into a destination folder, keeping every entry inside it, and measures
 * folder sizes. unzip opens the archive, normalises the destination with extractionRoot and hands
 * each entry in turn to unzipEntry. That function skips Mac metadata, maps the stored name to a
 * path through entryTarget, makes folders, and streams files through writeEntryFile with a reader
 * over zip_fread. The first failing entry stops the extraction and its error is returned; files
 * already written stay on disk.
 */
#include "provision/archive.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <memory>
#include <string>

#include <fmt/format.h>
#include <zip.h>

#include "app/paths.h"
#include "provision/archive_io.h"

namespace bv {

// ------------------------------------------------------------ entry paths

fs::path extractionRoot(const fs::path& dest) {
    std::error_code ec;
    // If the absolute form cannot be made, dest is used as given.
    fs::path root = fs::absolute(dest, ec);
    if (ec) root = dest;
    root = root.lexically_normal();
    // Example: "/srv/data/" normalises to a path with an empty filename, and parent_path gives
    // "/srv/data"; a bare root like "/" has no relative part and stays, so roots compare uniformly
    // in isInside.
    if (!root.has_filename() && root.has_relative_path()) root = root.parent_path();
    return root;
}

std::optional<fs::path> entryTarget(const fs::path& dest, std::string_view name) {
    // Archives made on Windows may separate folders with backslashes; reading
    // them as separators here keeps "..\" from slipping past on any system.
    std::string relative(name);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    const fs::path root = extractionRoot(dest);
    // Example with root /srv/x: "a/../../etc/passwd" becomes /srv/etc/passwd and an absolute name
    // "/etc/passwd" replaces the root outright; both fall outside and give nullopt, while "dir/"
    // becomes /srv/x/dir.
    fs::path target = (root / toPath(relative)).lexically_normal();
    if (!target.has_filename() && target.has_relative_path()) target = target.parent_path();
    // The root itself is accepted here for names such as "./"; unzipEntry rejects it for files.
    if (target == root || isInside(root, target)) return target;
    return std::nullopt;
}

bool isMacMetadata(std::string_view name) {
    size_t start = 0;
    // Every separator-delimited part is compared whole: "x/__MACOSX/._a" matches, "__MACOSX_old"
    // does not; start = end + 1 steps past the size after the last part, ending the loop.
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
    // Parents are made first by recursion, which stops at a root or at a path whose parent is
    // itself.
    ec.clear();
    if (fs::is_directory(folder, ec)) return;
    if (folder.has_relative_path() && folder.has_parent_path() && folder.parent_path() != folder) {
        createFolders(folder.parent_path(), ec);
        if (ec) return;
    }
    // Permissions are set only on folders this call created, replacing whatever the process
    // defaults gave; existing folders keep theirs.
    if (fs::create_directory(folder, ec) && !ec)
        fs::permissions(folder, static_cast<fs::perms>(0755), fs::perm_options::replace, ec);
}

}  // namespace

void makeFolder(const fs::path& folder) {
    std::error_code ec;
    // Errors are dropped; a folder that could not be made shows up when a file inside it fails to
    // open.
    createFolders(folder, ec);
}

Status makeParentFolders(const fs::path& file) {
    std::error_code ec;
    createFolders(file.parent_path(), ec);
    if (ec) return fail(writeFailure(file.parent_path(), ec.message()));
    return {};
}

Status writeEntryFile(const fs::path& target, unsigned mode, const ChunkReader& read) {
    if (auto made = makeParentFolders(target); !made) return made;
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) return fail(writeFailure(target, "cannot open for writing"));
    // Copies in 64 KiB blocks until the reader returns 0; a reader error is returned as is and
    // leaves the file partly written.
    std::array<char, 64 * 1024> buffer;
    for (;;) {
        auto n = read(buffer.data(), buffer.size());
        if (!n) return std::unexpected(n.error());
        if (*n == 0) break;
        if (!out.write(buffer.data(), static_cast<std::streamsize>(*n)))
            return fail(writeFailure(target, "write failed"));
    }
    // Closing flushes the last block, so the stream is checked again after it.
    out.close();
    if (!out) return fail(writeFailure(target, "write failed"));
    std::error_code ec;
    // The mode is cut to permission bits and owner read/write is always added: 0444 becomes 0644,
    // 04755 becomes 0755; a failure here is ignored.
    fs::permissions(target, static_cast<fs::perms>((mode & 0777) | 0600), fs::perm_options::replace, ec);
    return {};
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

std::string zipErrorText(int code) {
    zip_error_t error;
    // Turns a zip_open error code into text through a temporary zip_error_t that is released
    // before returning.
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

// The permission bits a Unix archiver stored, else those of an ordinary file.
unsigned zipEntryMode(zip_t* zip, zip_uint64_t index) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    // A Unix archiver keeps the file mode in the upper 16 bits: 0x81ED0000 >> 16 is 0x81ED, and &
    // 0777 gives 0755; a zero result falls back to 0644.
    if (zip_file_get_external_attributes(zip, index, 0, &system, &attributes) == 0 && system == ZIP_OPSYS_UNIX) {
        const unsigned bits = (attributes >> 16) & 0777;
        if (bits) return bits;
    }
    return 0644;
}

Status unzipEntry(zip_t* zip, zip_uint64_t index, const fs::path& archive, const fs::path& root) {
    const char* stored = zip_get_name(zip, index, 0);
    if (!stored) return fail(unreadableArchive(archive, zip_strerror(zip)));
    const std::string_view name = stored;
    if (isMacMetadata(name)) return {};
    const auto target = entryTarget(root, name);
    if (!target) return fail(badEntryPath(name));
    // A trailing separator marks a folder entry.
    if (name.ends_with('/') || name.ends_with('\\')) {
        makeFolder(*target);  // an unusable folder shows up when its files are written
        return {};
    }
    // A file whose name normalises to the destination itself, such as ".", would replace the
    // destination folder, so it is refused.
    if (*target == root) return fail(badEntryPath(name));
    // The entry is opened only after its path has passed, and it stays open until writeEntryFile
    // returns, since the reader lambda borrows it.
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(zip, index, 0));
    if (!file) return fail(unreadableArchive(archive, zip_strerror(zip)));
    return writeEntryFile(*target, zipEntryMode(zip, index), [&](char* buffer, size_t size) -> Result<size_t> {
        const zip_int64_t n = zip_fread(file.get(), buffer, size);
        // A negative count from zip_fread is a read failure and aborts the write with the
        // library's message.
        if (n < 0) return fail(unreadableArchive(archive, zip_file_strerror(file.get())));
        return static_cast<size_t>(n);
    });
}

}  // namespace

Status unzip(const fs::path& archive, const fs::path& dest) {
    int code = 0;
    std::unique_ptr<zip_t, ZipCloser> zip(zip_open(pathText(archive).c_str(), ZIP_RDONLY, &code));
    if (!zip) return fail(unreadableArchive(archive, zipErrorText(code)));
    const fs::path root = extractionRoot(dest);
    // The root is made up front so an archive without folder entries still has its destination;
    // errors here are left to the writes.
    makeFolder(root);
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    // Entries are processed in index order and the first failure ends the loop.
    for (zip_int64_t i = 0; i < count; ++i)
        if (auto done = unzipEntry(zip.get(), static_cast<zip_uint64_t>(i), archive, root); !done) return done;
    return {};
}

// --------------------------------------------------------------- dirSize

int64_t dirSize(const fs::path& folder) {
    // Counts regular files by size and links by the length of their text, without following links;
    // a missing folder gives 0.
    int64_t total = 0;
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    // The first iteration error ends the walk and the total so far is returned; an entry whose
    // status or size cannot be read is skipped.
    for (const fs::recursive_directory_iterator end; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        const fs::file_status status = it->symlink_status(entryError);
        if (entryError) continue;
        if (fs::is_regular_file(status)) {
            const auto size = it->file_size(entryError);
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
