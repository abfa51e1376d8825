// Archives written by the tests themselves, entry by entry, including the
// malformed ones no ordinary archiver would produce (names climbing out with
// "..", absolute names, links pointing anywhere).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace bv::test {

struct ArchiveItem {
    enum class Kind { file, folder, symlink, hardlink, fifo };
    std::string name;     // as stored, unchecked
    std::string content;  // file content
    Kind kind = Kind::file;
    unsigned mode = 0644;
    std::string link;     // symlink text or hard link target name
};

inline ArchiveItem fileItem(std::string name, std::string content, unsigned mode = 0644) {
    return {std::move(name), std::move(content), ArchiveItem::Kind::file, mode, {}};
}
inline ArchiveItem folderItem(std::string name) { return {std::move(name), {}, ArchiveItem::Kind::folder, 0755, {}}; }
inline ArchiveItem symlinkItem(std::string name, std::string text) {
    return {std::move(name), {}, ArchiveItem::Kind::symlink, 0777, std::move(text)};
}
inline ArchiveItem hardlinkItem(std::string name, std::string target) {
    return {std::move(name), {}, ArchiveItem::Kind::hardlink, 0644, std::move(target)};
}

// A gzip-compressed POSIX tar archive.
void writeTarGz(const std::filesystem::path& path, const std::vector<ArchiveItem>& items);
// A ZIP archive made on "Unix": files, folders and symbolic links, with
// their modes (hard links and fifos are not stored in ZIP archives).
void writeZip(const std::filesystem::path& path, const std::vector<ArchiveItem>& items);

}  // namespace bv::test
