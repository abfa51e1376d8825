/*
 * Builds a ZIP archive on disk by cutting each input into chunks, computing each chunk's CRC and
 * raw deflate on a thread pool, and writing the finished chunks from the calling thread in the
 * order they were queued. addBytes and addFile queue Items in pending_: a header, a chunk, a
 * header patch, or a header with its data. submit posts each chunk's compression and calls drain,
 * which waits on the oldest item, folds its CRC and sizes into its Entry and writes it, so memory
 * stays bounded by item count and queued bytes. Entries longer than one chunk get a provisional
 * local header whose CRC and sizes endEntry rewrites in place. finish drains everything, then
 * writeCentral appends the central directory and end records built from entries_, and the first
 * write failure, kept in failed_, is returned by every later call.
 */
#include "content/zip_writer.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include <zlib.h>

#include "platform/c_file.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

// Guards writeFaultHook; setZipWriteFaultHook replaces it and faultAt calls it, and both take the
// lock.
std::mutex hookMu;
std::function<bool(std::uint64_t)> writeFaultHook;

// True only when a hook is installed and asks to fail the write starting at this archive offset;
// with no hook every write proceeds.
bool faultAt(std::uint64_t offset) {
    std::lock_guard lock(hookMu);
    return writeFaultHook && writeFaultHook(offset);
}

constexpr std::uint32_t kLocalSig = 0x04034b50;
constexpr std::uint32_t kCentralSig = 0x02014b50;
constexpr std::uint32_t kEndSig = 0x06054b50;
constexpr std::uint32_t kEnd64Sig = 0x06064b50;
constexpr std::uint32_t kLocator64Sig = 0x07064b50;
constexpr std::uint16_t kUtf8Names = 0x0800;
// Version made by: host 3 (Unix) in the high byte, so readers take the external attributes as Unix
// mode bits, and spec version 45 (4.5, which has Zip64) in the low byte.
constexpr std::uint16_t kMadeByUnix = (3 << 8) | 45;
// Written in a 32-bit size or offset field to say the real value sits in the Zip64 extra field.
constexpr std::uint32_t kMax32 = 0xFFFFFFFFu;

// Accumulates a record in ZIP's little-endian byte order; u32 writes the low half first, so
// u32(0x04034b50) yields the bytes 50 4b 03 04.
class Bytes {
public:
    void u16(std::uint32_t v) {
        out_.push_back(static_cast<char>(v & 0xFF));
        out_.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    void u32(std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    }
    void u64(std::uint64_t v) {
        u32(static_cast<std::uint32_t>(v));
        u32(static_cast<std::uint32_t>(v >> 32));
    }
    void text(std::string_view s) { out_.append(s); }
    const std::string& str() const { return out_; }

private:
    std::string out_;
};

// A packed DOS time/date pair; the defaults are midnight on the earliest date the format can hold,
// used for any time before 1980.
struct DosTime {
    std::uint16_t time = 0;
    std::uint16_t date = (1 << 5) | 1;  // 1980-01-01
};

// Packs local time as hour<<11 | minute<<5 | second/2 and (year-1980)<<9 | month<<5 | day. For
// 2024-03-15 10:30:45 that is time 20480+960+22 = 21462 and date 22528+96+15 = 22639. Years past
// 2107 are clamped because the year field has seven bits (0..127).
DosTime dosTime(std::chrono::system_clock::time_point t) {
    const platform::LocalTime lt = platform::localTime(t);
    if (lt.year < 1980) return {};
    const int year = std::min(lt.year, 2107);
    return {static_cast<std::uint16_t>((lt.hour << 11) | (lt.minute << 5) | (lt.second / 2)),
            static_cast<std::uint16_t>(((year - 1980) << 9) | (lt.month << 5) | lt.day)};
}

// Region files, pictures, sounds and archives hold compressed data already.
bool alreadyCompressedName(std::string_view name) {
    // Only the text after the last dot counts, so "backup.tar.gz" matches on "gz" and a name
    // without a dot never matches; the extension is lowercased in ASCII so "PNG" matches too.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return false;
    std::string ext(name.substr(dot + 1));
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    static constexpr std::array<std::string_view, 10> kinds = {"mca", "mcc", "mcr", "png", "jpg",
                                                               "ogg", "zip", "jar", "gz",  "mcpack"};
    return std::find(kinds.begin(), kinds.end(), ext) != kinds.end();
}

// Deleter for the thread-local deflate streams: releases zlib's state before freeing the z_stream
// itself.
struct StreamCloser {
    void operator()(z_stream* s) const {
        deflateEnd(s);
        delete s;
    }
};

// One raw-deflate stream per level and worker thread, reset between chunks.
z_stream& streamFor(int level) {
    // Indexed by level 0..9; each thread owns its own streams, so no locking is needed. Negative
    // window bits give raw deflate with no zlib header or trailer, as ZIP method 8 expects. An
    // existing stream is reset rather than rebuilt, and an initialisation failure surfaces as
    // std::bad_alloc.
    thread_local std::array<std::unique_ptr<z_stream, StreamCloser>, 10> streams;
    auto& slot = streams[static_cast<std::size_t>(level)];
    if (!slot) {
        auto* s = new z_stream{};
        if (deflateInit2(s, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
            delete s;
            throw std::bad_alloc();
        }
        slot.reset(s);
    } else {
        deflateReset(slot.get());
    }
    return *slot;
}

// Compresses one buffer in a single deflate call: the output is sized to zlib's bound plus 16
// spare bytes so all input fits, then shrunk to what was produced. finish ends the stream with a
// final block; otherwise a sync flush ends it on a byte boundary without one, so the next chunk's
// stream can follow directly. Returns the compressed length.
std::size_t deflateInto(int level, const unsigned char* in, std::size_t size, bool finish,
                        std::vector<unsigned char>& out) {
    z_stream& s = streamFor(level);
    out.resize(deflateBound(&s, static_cast<uLong>(size)) + 16);
    s.next_in = const_cast<unsigned char*>(in);
    s.avail_in = static_cast<uInt>(size);
    s.next_out = out.data();
    s.avail_out = static_cast<uInt>(out.size());
    deflate(&s, finish ? Z_FINISH : Z_SYNC_FLUSH);
    out.resize(out.size() - s.avail_out);
    return out.size();
}

}  // namespace

// Passing an empty function removes the hook, since faultAt tests it before calling.
void setZipWriteFaultHook(std::function<bool(std::uint64_t)> hook) {
    std::lock_guard lock(hookMu);
    writeFaultHook = std::move(hook);
}

// One slice of an entry's input; compress runs on a pool thread and fills crc and out, and done
// becomes ready when it has.
struct ZipWriter::Chunk {
    std::vector<unsigned char> in;
    std::vector<unsigned char> out;
    std::uint32_t crc = 0;
    bool last = true;
    bool compressedAlready = false;
    std::future<void> done;

    // Each chunk is a deflate stream of its own ended by a flush, so the
    // chunks of one file put side by side form one valid stream. A chunk
    // whose middle does not shrink at the fastest level goes into stored blocks.
    void compress() {
        // The CRC covers this chunk alone; drain joins it to the entry's running CRC with
        // crc32_combine.
        crc = static_cast<std::uint32_t>(crc32_z(0, in.data(), in.size()));
        int level = compressedAlready ? 1 : 6;
        // Probe: deflate 16 KiB from the middle at level 1; if that saves less than 3% the whole
        // chunk is stored at level 0. For a 1 MiB chunk the sample starts at (1048576-16384)/2 =
        // 516096, and a probe of 15893 bytes or more (100*15893 >= 97*16384) selects storing.
        // Chunks under 32 KiB skip the probe.
        if (in.size() >= 32 * 1024) {
            const std::size_t sample = 16 * 1024;
            const std::size_t from = (in.size() - sample) / 2;
            std::vector<unsigned char> probe;
            if (deflateInto(1, in.data() + from, sample, true, probe) * 100 >= sample * 97) level = 0;
        }
        // Only an entry's last chunk is finished; earlier chunks end with a sync flush.
        deflateInto(level, in.data(), in.size(), last, out);
    }
};

// Per-entry state kept in entries_ for the whole archive so writeCentral can read it; crc, csize
// and usize grow in drain as the entry's chunks are written.
struct ZipWriter::Entry {
    std::string name;
    DosTime dos;
    std::uint32_t unixTime = 0;
    unsigned mode = 0644;
    // Archive offset of the local header, recorded by beginEntry.
    std::uint64_t offset = 0;
    // Stdio position of the local header, taken only for patched entries so endEntry can seek back
    // to it.
    std::fpos_t headerPos{};
    std::uint32_t crc = 0;
    std::uint64_t csize = 0;
    std::uint64_t usize = 0;
    // Set before any data is written from an estimate of the compressed size, and forced on by
    // beginEntry when the header starts at or past the threshold; it decides both the local and
    // central layouts.
    bool zip64 = false;
    bool patched = false;  // header written before its data, sizes filled in afterwards
};

// One step of output, run by drain in queue order: begin writes a provisional header, chunk writes
// compressed bytes, end patches the header, whole writes a complete header followed by its only
// chunk.
struct ZipWriter::Item {
    enum Kind { begin, chunk, end, whole } kind;
    Entry* entry;
    std::shared_ptr<Chunk> data;
};

// A fixed set of worker threads taking jobs from one shared FIFO.
struct ZipWriter::Pool {
    explicit Pool(int threads) {
        for (int i = 0; i < threads; ++i)
            workers.emplace_back([this](std::stop_token stop) { run(stop); });
    }
    // Only requests stop; the workers are joined when the jthread vector is destroyed, which
    // happens first because it is the last member declared, so mu, cv and jobs outlive every
    // worker.
    ~Pool() {
        for (auto& w : workers) w.request_stop();
    }
    void post(std::function<void()> job) {
        {
            std::lock_guard lock(mu);
            jobs.push_back(std::move(job));
        }
        cv.notify_one();
    }
    // The stop-token wait wakes on a new job or a stop request. After a stop, a worker with jobs
    // still queued keeps taking them and returns only once the queue is empty.
    void run(std::stop_token stop) {
        for (;;) {
            std::function<void()> job;
            {
                std::unique_lock lock(mu);
                cv.wait(lock, stop, [&] { return !jobs.empty(); });
                if (jobs.empty()) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            // Runs outside the lock so other workers can take jobs meanwhile.
            job();
        }
    }
    std::mutex mu;
    std::condition_variable_any cv;
    std::deque<std::function<void()>> jobs;
    std::vector<std::jthread> workers;
};

ZipWriter::ZipWriter(ZipOptions options) : options_(options) {
    // A thread count of 0 or less means one per core; hardware_concurrency may report 0, hence the
    // floor of 1. The effective count is written back because submit and drain size their limits
    // from it.
    int threads = options_.threads > 0 ? options_.threads : static_cast<int>(std::thread::hardware_concurrency());
    pool_ = std::make_unique<Pool>(std::max(threads, 1));
    options_.threads = std::max(threads, 1);
}

ZipWriter::~ZipWriter() {
    // Compression jobs hold raw Chunk pointers, so each queued chunk is waited for before pending_
    // and its shared_ptrs are destroyed; the pool is joined after that.
    for (auto& item : pending_)
        if (item.data && item.data->done.valid()) item.data->done.wait();
    pool_.reset();
    // Still open only when finish did not close it.
    if (file_) std::fclose(file_);
}

Status ZipWriter::open(const fs::path& path) {
    file_ = platform::openCFile(path, "wb");
    if (!file_) {
        return fail(Error(fmt::format("백업 파일을 만들지 못했습니다. 백업 폴더에 쓸 수 있는지 확인해 주세요: {}",
                                      std::generic_category().message(errno)))
                        .tag(LocalFailure{}));
    }
    // A 1 MiB fully buffered stdio buffer, owned by buffer_, which lives as long as the writer.
    buffer_.resize(std::size_t{1} << 20);
    std::setvbuf(file_, buffer_.data(), _IOFBF, buffer_.size());
    return {};
}

Status ZipWriter::writeOut(const void* data, std::size_t size) {
    // Once a write has failed, the same error is returned without touching the file.
    if (failed_) return fail(*failed_);
    int err = 0;
    // The test hook sees the offset this write would start at and can simulate a full disk.
    if (faultAt(offset_)) {
        err = ENOSPC;
    } else if (size && std::fwrite(data, 1, size, file_) != size) {
        // EIO is used when a short fwrite left errno at 0.
        err = errno ? errno : EIO;
    }
    if (err) return failWith(err);
    // offset_ counts only bytes fwrite accepted; it is the archive offset recorded in headers.
    offset_ += size;
    return {};
}

// Keeps only the first failure, so every later call reports the same cause.
Status ZipWriter::failWith(int err) {
    if (!failed_) {
        failed_ = std::make_unique<Error>(
            Error(fmt::format("백업 파일을 쓰지 못했습니다. 디스크에 빈 공간이 충분한지 확인해 주세요: {}",
                              std::generic_category().message(err ? err : EIO)))
                .tag(LocalFailure{}));
    }
    return fail(*failed_);
}

namespace {

// Local-header extra fields: for Zip64, field 0x0001 with uncompressed then compressed size (16
// bytes); then field 0x5455, the extended timestamp, with flag 1 (modification time only) and a
// 32-bit Unix time, 5 data bytes.
std::string localExtra(std::uint32_t unixTime, bool zip64, std::uint64_t usize, std::uint64_t csize) {
    Bytes extra;
    if (zip64) {
        extra.u16(0x0001);
        extra.u16(16);
        extra.u64(usize);
        extra.u64(csize);
    }
    extra.u16(0x5455);
    extra.u16(5);
    extra.text(std::string_view("\x01", 1));
    extra.u32(unixTime);
    return extra.str();
}

}  // namespace

// For whole items drain has already folded in the chunk, so CRC and sizes here are final; for
// patched entries they are still 0 and endEntry fills them later. Flag bit 3 (data descriptor) is
// never set, which is why the header is patched in place. Zip64 entries carry 0xFFFFFFFF in both
// 32-bit size fields and the real values in the extra field.
Status ZipWriter::beginEntry(Entry& e) {
    e.offset = offset_;
    // An entry starting at or beyond the threshold needs Zip64 for its offset in the central
    // directory.
    if (e.offset >= options_.zip64Threshold) e.zip64 = true;
    Bytes h;
    h.u32(kLocalSig);
    // Version needed to extract: 4.5 for Zip64, otherwise 2.0.
    h.u16(e.zip64 ? 45 : 20);
    h.u16(kUtf8Names);
    h.u16(8);
    h.u16(e.dos.time);
    h.u16(e.dos.date);
    h.u32(e.crc);
    h.u32(e.zip64 ? kMax32 : static_cast<std::uint32_t>(e.csize));
    h.u32(e.zip64 ? kMax32 : static_cast<std::uint32_t>(e.usize));
    const std::string extra = localExtra(e.unixTime, e.zip64, e.usize, e.csize);
    h.u16(static_cast<std::uint32_t>(e.name.size()));
    h.u16(static_cast<std::uint32_t>(extra.size()));
    h.text(e.name);
    h.text(extra);
    // Flushing first makes fgetpos report the header's start, taken before writeOut moves past it.
    if (e.patched && !failed_) {
        if (std::fflush(file_) != 0 || std::fgetpos(file_, &e.headerPos) != 0) return failWith(errno);
    }
    return writeOut(h.str().data(), h.str().size());
}

// Fills in the CRC and sizes of a header written before its data.
Status ZipWriter::endEntry(Entry& e) {
    // An entry judged small enough for 32-bit fields has no Zip64 extra to grow into, so a size
    // reaching 0xFFFFFFFF cannot be recorded and fails the archive.
    if (!e.zip64 && (e.csize >= kMax32 || e.usize >= kMax32)) {
        failed_ = std::make_unique<Error>(
            Error("백업 중에 파일이 너무 커졌습니다. 서버를 끈 뒤에 다시 백업해 주세요").tag(LocalFailure{}));
        return fail(*failed_);
    }
    Bytes crc;
    crc.u32(e.crc);
    Bytes sizes;
    // Each layout keeps its own order: the Zip64 extra holds uncompressed then compressed size,
    // while the 32-bit fields hold compressed at offset 18 and uncompressed at 22.
    if (e.zip64) {
        sizes.u64(e.usize);
        sizes.u64(e.csize);
    } else {
        sizes.u32(static_cast<std::uint32_t>(e.csize));
        sizes.u32(static_cast<std::uint32_t>(e.usize));
    }
    std::fpos_t end{};
    // The CRC sits at header offset 14, so after writing it the file is at 18. For Zip64 the sizes
    // live in the extra field after the 30-byte fixed header, the name and the 4-byte field
    // header, so the skip is 30+name+4-18: a 22-byte name gives 38, landing at 56. For 32-bit
    // entries the sizes follow the CRC directly.
    const long sizesAt = e.zip64 ? static_cast<long>(30 + e.name.size() + 4 - 14 - 4) : 0;
    // Flushes before repositioning, as C stdio requires between writing and seeking, and ends back
    // at the saved end position so later writes append.
    bool ok = std::fflush(file_) == 0 && std::fgetpos(file_, &end) == 0 && std::fsetpos(file_, &e.headerPos) == 0 &&
              std::fseek(file_, 14, SEEK_CUR) == 0 && std::fwrite(crc.str().data(), 1, 4, file_) == 4 &&
              std::fseek(file_, sizesAt, SEEK_CUR) == 0 &&
              std::fwrite(sizes.str().data(), 1, sizes.str().size(), file_) == sizes.str().size() &&
              std::fflush(file_) == 0 && std::fsetpos(file_, &end) == 0;
    if (!ok) return failWith(errno);
    return {};
}

// Writes queued items from the front until at most keep remain and queued input is no more than
// chunkBytes*threads*4; with 1 MiB chunks and 8 threads that is 32 MiB. drain(0) writes
// everything.
Status ZipWriter::drain(std::size_t keep) {
    const std::size_t maxBytes = options_.chunkBytes * static_cast<std::size_t>(options_.threads) * 4;
    while (!pending_.empty() && (pending_.size() > keep || pendingBytes_ > maxBytes)) {
        Item item = std::move(pending_.front());
        pending_.pop_front();
        Entry& e = *item.entry;
        if (item.data) {
            // Waits for this item's compression; later items may already be done, but they are
            // written only after it, keeping archive order.
            item.data->done.wait();
            pendingBytes_ -= item.data->in.size();
            // An entry's first data takes its chunk CRC; later chunks are combined using their
            // length.
            e.crc = e.usize == 0 ? item.data->crc
                                 : static_cast<std::uint32_t>(crc32_combine(
                                       e.crc, item.data->crc, static_cast<z_off_t>(item.data->in.size())));
            e.csize += item.data->out.size();
            e.usize += item.data->in.size();
            written_ += static_cast<std::int64_t>(item.data->in.size());
        }
        Status step;
        switch (item.kind) {
            case Item::begin: step = beginEntry(e); break;
            case Item::chunk: step = writeOut(item.data->out.data(), item.data->out.size()); break;
            case Item::whole:
                step = beginEntry(e);
                if (step) step = writeOut(item.data->out.data(), item.data->out.size());
                break;
            case Item::end: step = endEntry(e); break;
        }
        // Stops at the first failing step.
        if (!step) return step;
        // Reported once per finished entry; because items drain in order, written_ then covers
        // exactly this entry and all entries before it.
        if ((item.kind == Item::end || item.kind == Item::whole) && onEntry_) onEntry_(written_);
    }
    return {};
}

// The packaged_task is wrapped in a shared_ptr because std::function needs a copyable callable. It
// captures the raw Chunk, which callers queue in pending_ before submitting, so the chunk stays
// alive until drain waits on it. Each submit drains down to threads*4+4 items, which throttles
// reading ahead.
Status ZipWriter::submit(std::shared_ptr<Chunk> chunk) {
    pendingBytes_ += chunk->in.size();
    std::packaged_task<void()> task([raw = chunk.get()] { raw->compress(); });
    chunk->done = task.get_future();
    pool_->post([t = std::make_shared<std::packaged_task<void()>>(std::move(task))] { (*t)(); });
    return drain(static_cast<std::size_t>(options_.threads) * 4 + 4);
}

Status ZipWriter::addBytes(std::string name, std::string_view data, std::chrono::system_clock::time_point modified,
                           unsigned mode) {
    // Copies the data into one whole item, however large, so the entry gets a complete header
    // after a single compression job.
    if (failed_) return fail(*failed_);
    auto e = std::make_unique<Entry>();
    e->name = std::move(name);
    e->dos = dosTime(modified);
    // Seconds since the epoch, with negative values clamped to 0, then truncated to 32 bits for
    // the timestamp field.
    e->unixTime = static_cast<std::uint32_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count()));
    e->mode = mode;
    // Zip64 is chosen from a bound on the deflated size, input plus 0.1% plus 1 KiB; 1,000,000
    // bytes gives 1,002,024, compared with the threshold.
    e->zip64 = data.size() + data.size() / 1000 + 1024 >= options_.zip64Threshold;
    auto chunk = std::make_shared<Chunk>();
    chunk->in.assign(data.begin(), data.end());
    pending_.push_back({Item::whole, e.get(), chunk});
    entries_.push_back(std::move(e));
    return submit(std::move(chunk));
}

Status ZipWriter::addFile(std::string name, const fs::path& path, std::int64_t limit) {
    // Files that are missing or not regular, or whose time, size or opening fails, are skipped
    // with a success status.
    if (failed_) return fail(*failed_);
    std::error_code ec;
    const fs::file_status status = fs::status(path, ec);
    if (ec || !fs::is_regular_file(status)) return {};
    const auto stamp = fs::last_write_time(path, ec);
    if (ec) return {};
    std::uint64_t size = fs::file_size(path, ec);
    if (ec) return {};
    // The size is a snapshot: the loop reads at most this many bytes even if the file grows.
    if (limit >= 0) size = std::min<std::uint64_t>(size, static_cast<std::uint64_t>(limit));
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(platform::openCFile(path, "rb"), &std::fclose);
    if (!in) return {};

    auto e = std::make_unique<Entry>();
    e->name = std::move(name);
    const auto modified = std::chrono::file_clock::to_sys(stamp);
    e->dos = dosTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(modified));
    e->unixTime = static_cast<std::uint32_t>(
        std::max<std::int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(modified.time_since_epoch()).count()));
    // Only permission bits are kept; writeCentral adds the regular-file type.
    e->mode = static_cast<unsigned>(status.permissions() & fs::perms::mask);
    e->zip64 = size + size / 1000 + 1024 >= options_.zip64Threshold;
    const bool compressedAlready = alreadyCompressedName(e->name);
    Entry* entry = e.get();
    entries_.push_back(std::move(e));

    // A file that fits one chunk is written with its header complete; a
    // longer one gets its header first and its sizes filled in at the end.
    const bool single = size <= options_.chunkBytes;
    entry->patched = !single;
    if (!single) pending_.push_back({Item::begin, entry, nullptr});
    std::uint64_t left = size;
    // A short read ends the entry early, and an empty file still yields one empty chunk that
    // finishes its deflate stream. A 2.5 MiB file with 1 MiB chunks queues begin, chunks of 1, 1
    // and 0.5 MiB, and end.
    for (bool last = false; !last;) {
        auto chunk = std::make_shared<Chunk>();
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, options_.chunkBytes));
        chunk->in.resize(want);
        const std::size_t got = want ? std::fread(chunk->in.data(), 1, want, in.get()) : 0;
        chunk->in.resize(got);
        left -= got;
        last = got < want || left == 0;
        chunk->last = last;
        chunk->compressedAlready = compressedAlready;
        pending_.push_back({single ? Item::whole : Item::chunk, entry, chunk});
        // A failed write stops reading this file; failed_ then makes every later call return the
        // same error.
        if (auto sent = submit(std::move(chunk)); !sent) return sent;
    }
    if (!single) pending_.push_back({Item::end, entry, nullptr});
    return drain(static_cast<std::size_t>(options_.threads) * 4 + 4);
}

// Writes one central header per entry in entries_ order, then the end records.
Status ZipWriter::writeCentral() {
    const std::uint64_t cdStart = offset_;
    for (const auto& ep : entries_) {
        const Entry& e = *ep;
        const bool z = e.zip64;
        Bytes extra;
        // A Zip64 entry's central extra always carries all three values (24 bytes), matching the
        // 0xFFFFFFFF placeholders written below for both sizes and the offset.
        if (z) {
            extra.u16(0x0001);
            extra.u16(24);
            extra.u64(e.usize);
            extra.u64(e.csize);
            extra.u64(e.offset);
        }
        extra.u16(0x5455);
        extra.u16(5);
        extra.text(std::string_view("\x01", 1));
        extra.u32(e.unixTime);
        Bytes h;
        h.u32(kCentralSig);
        h.u16(kMadeByUnix);
        h.u16(z ? 45 : 20);
        h.u16(kUtf8Names);
        h.u16(8);
        h.u16(e.dos.time);
        h.u16(e.dos.date);
        h.u32(e.crc);
        h.u32(z ? kMax32 : static_cast<std::uint32_t>(e.csize));
        h.u32(z ? kMax32 : static_cast<std::uint32_t>(e.usize));
        h.u16(static_cast<std::uint32_t>(e.name.size()));
        h.u16(static_cast<std::uint32_t>(extra.str().size()));
        // Comment length, disk number start and internal attributes are all zero.
        h.u16(0);
        h.u16(0);
        h.u16(0);
        // External attributes hold the Unix mode in the high 16 bits as a regular file (0100000)
        // plus permissions; 0644 gives 0x81A40000.
        h.u32((0100000u | (e.mode & 07777u)) << 16);
        h.u32(z ? kMax32 : static_cast<std::uint32_t>(e.offset));
        h.text(e.name);
        h.text(extra.str());
        if (auto w = writeOut(h.str().data(), h.str().size()); !w) return w;
    }
    const std::uint64_t cdSize = offset_ - cdStart;
    const std::uint64_t count = entries_.size();
    // Zip64 end records are needed when the count reaches 0xFFFF (or the threshold, if lower),
    // when the directory's start or size reaches the threshold, or when any entry is Zip64.
    const bool zip64 = count >= std::min<std::uint64_t>(0xFFFF, options_.zip64Threshold) ||
                       cdStart >= options_.zip64Threshold || cdSize >= options_.zip64Threshold ||
                       std::any_of(entries_.begin(), entries_.end(), [](const auto& e) { return e->zip64; });
    Bytes tail;
    if (zip64) {
        // The Zip64 end record's size field, 44, counts the bytes after itself; the locator that
        // follows points back to it and declares one disk.
        const std::uint64_t end64At = offset_;
        tail.u32(kEnd64Sig);
        tail.u64(44);
        tail.u16(kMadeByUnix);
        tail.u16(45);
        tail.u32(0);
        tail.u32(0);
        tail.u64(count);
        tail.u64(count);
        tail.u64(cdSize);
        tail.u64(cdStart);
        tail.u32(kLocator64Sig);
        tail.u32(0);
        tail.u64(end64At);
        tail.u32(1);
    }
    // The classic end record; under Zip64 its counts, size and offset hold all-ones placeholders
    // that send readers to the Zip64 records.
    tail.u32(kEndSig);
    tail.u16(0);
    tail.u16(0);
    tail.u16(zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    tail.u16(zip64 ? 0xFFFF : static_cast<std::uint32_t>(count));
    tail.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(cdSize));
    tail.u32(zip64 ? kMax32 : static_cast<std::uint32_t>(cdStart));
    tail.u16(0);
    return writeOut(tail.str().data(), tail.str().size());
}

// fclose flushes the stdio buffer, so a full disk may surface only there. file_ is cleared first
// so the destructor does not close it again; if drain or writeCentral fails, the file stays open
// until the destructor.
Status ZipWriter::finish() {
    if (auto drained = drain(0); !drained) return drained;
    if (auto central = writeCentral(); !central) return central;
    std::FILE* f = std::exchange(file_, nullptr);
    if (std::fclose(f) != 0) {
        return fail(Error(fmt::format("백업 파일을 마무리하지 못했습니다. 디스크에 빈 공간이 충분한지 확인해 주세요: {}",
                                      std::generic_category().message(errno)))
                        .tag(LocalFailure{}));
    }
    return {};
}

}  // namespace bv
