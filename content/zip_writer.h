// Writing ZIP archives of whole worlds and server folders without holding
// them in memory. Files are cut into chunks that worker threads deflate
// while the calling thread reads ahead and writes finished chunks in order,
// so a backup runs on every core and uses a few megabytes whatever its size.
//
// Every entry is Deflate. A chunk that does not compress (region files are
// mostly zlib data already) is stored in Deflate's uncompressed blocks
// instead of being squeezed for nothing. Entries keep their modification
// time (DOS time and the extended-timestamp field) and Unix permissions;
// Zip64 records are written only where sizes, offsets or the entry count
// need them.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace bv {

struct ZipOptions {
    int threads = 0;                             // 0: one per core
    std::uint64_t zip64Threshold = 0xFFFFFFFFu;  // sizes, offsets and counts from here on use Zip64
    std::size_t chunkBytes = std::size_t{1} << 20;
};

class ZipWriter {
public:
    explicit ZipWriter(ZipOptions options = {});
    ~ZipWriter();
    ZipWriter(const ZipWriter&) = delete;
    ZipWriter& operator=(const ZipWriter&) = delete;

    // Creates or truncates the archive file.
    Status open(const std::filesystem::path& path);
    Status addBytes(std::string name, std::string_view data, std::chrono::system_clock::time_point modified,
                    unsigned mode = 0644);
    // The file's first `limit` bytes (all when negative). A file that cannot
    // be opened is left out without error; a failure to write the archive
    // is returned, and every later call returns it too.
    Status addFile(std::string name, const std::filesystem::path& file, std::int64_t limit = -1);
    // Writes what is still pending and the central directory, and closes the file.
    Status finish();

    // Called in archive order as each entry is complete, with the bytes of
    // file content written so far.
    void onEntryWritten(std::function<void(std::int64_t written)> callback) { onEntry_ = std::move(callback); }

    struct Chunk;
    struct Entry;

private:
    struct Item;
    struct Pool;

    Status submit(std::shared_ptr<Chunk> chunk);
    Status drain(std::size_t keep);
    Status writeOut(const void* data, std::size_t size);
    Status failWith(int err);
    Status beginEntry(Entry& entry);
    Status endEntry(Entry& entry);
    Status writeCentral();

    ZipOptions options_;
    std::unique_ptr<Pool> pool_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::uint64_t offset_ = 0;
    std::vector<std::unique_ptr<Entry>> entries_;
    std::deque<Item> pending_;
    std::size_t pendingBytes_ = 0;
    std::int64_t written_ = 0;
    std::function<void(std::int64_t)> onEntry_;
    std::unique_ptr<Error> failed_;
};

// For tests: called before each write to the archive with the offset it
// would start at; returning true fails that write as a full disk would.
void setZipWriteFaultHook(std::function<bool(std::uint64_t offset)> hook);

}  // namespace bv
