/*
 * Writes test archives entry by entry from ArchiveItem lists: a gzip-compressed pax tar through
 * libarchive and a Unix-attributed ZIP through libzip. Names and link texts are written as given,
 * so malformed entries come out as malformed as the test asks.
 */
#include "tests/fakes/archive_builder.h"

#include <archive.h>
#include <archive_entry.h>
#include <zip.h>

#include <stdexcept>

namespace bv::test {

namespace {

// A hard link falls to the regular-file type; writeTarGz marks it as a link through
// archive_entry_set_hardlink instead.
unsigned fileType(ArchiveItem::Kind kind) {
    switch (kind) {
        case ArchiveItem::Kind::folder: return AE_IFDIR;
        case ArchiveItem::Kind::symlink: return AE_IFLNK;
        case ArchiveItem::Kind::fifo: return AE_IFIFO;
        default: return AE_IFREG;
    }
}

}  // namespace

void writeTarGz(const std::filesystem::path& path, const std::vector<ArchiveItem>& items) {
    archive* out = archive_write_new();
    archive_write_add_filter_gzip(out);
    archive_write_set_format_pax_restricted(out);
    if (archive_write_open_filename(out, path.c_str()) != ARCHIVE_OK)
        throw std::runtime_error(archive_error_string(out));
    for (const auto& item : items) {
        archive_entry* entry = archive_entry_new();
        archive_entry_set_pathname(entry, item.name.c_str());
        archive_entry_set_filetype(entry, fileType(item.kind));
        archive_entry_set_perm(entry, item.mode);
        if (item.kind == ArchiveItem::Kind::symlink) archive_entry_set_symlink(entry, item.link.c_str());
        if (item.kind == ArchiveItem::Kind::hardlink) archive_entry_set_hardlink(entry, item.link.c_str());
        // Only plain files carry data; folders, links and fifos are written with size 0.
        const bool hasData = item.kind == ArchiveItem::Kind::file;
        archive_entry_set_size(entry, hasData ? static_cast<la_int64_t>(item.content.size()) : 0);
        archive_write_header(out, entry);
        if (hasData) archive_write_data(out, item.content.data(), item.content.size());
        archive_entry_free(entry);
    }
    archive_write_close(out);
    archive_write_free(out);
}

void writeZip(const std::filesystem::path& path, const std::vector<ArchiveItem>& items) {
    int error = 0;
    zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!zip) throw std::runtime_error("zip_open failed");
    for (const auto& item : items) {
        zip_int64_t index = -1;
        // Unix file-type bits: 0100000 is a regular file, 0040000 a folder, 0120000 a symbolic
        // link. Hard links and fifos take the else branch and are stored as regular files.
        unsigned type = 0100000;
        if (item.kind == ArchiveItem::Kind::folder) {
            index = zip_dir_add(zip, item.name.c_str(), ZIP_FL_ENC_UTF_8);
            type = 0040000;
        } else {
            // A link is stored as Info-ZIP does: its text as the content.
            const bool link = item.kind == ArchiveItem::Kind::symlink;
            if (link) type = 0120000;
            const std::string& content = link ? item.link : item.content;
            // With freep 0 libzip neither copies nor frees the buffer and reads it only at
            // zip_close. That works here because `items` outlives this whole call.
            zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
            // ZIP_FL_OVERWRITE makes a repeated name replace the earlier entry instead of failing.
            index = zip_file_add(zip, item.name.c_str(), source, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
        }
        if (index < 0) throw std::runtime_error(zip_strerror(zip));
        // The high 16 bits hold the Unix type and mode; a 0755 file gives (0100000 | 0755) << 16.
        zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                         static_cast<zip_uint32_t>((type | item.mode) << 16));
    }
    if (zip_close(zip) != 0) throw std::runtime_error(zip_strerror(zip));
}

}  // namespace bv::test
