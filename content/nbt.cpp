/*
 * Decodes NBT files into NbtCompound trees as a stream of layered sources. A FileSource feeds a
 * Buffered; an optional GzipSource inflates that into a second Buffered; NbtReader parses from the
 * top one. Each layer holds references to the one below, so all are locals created in order.
 * readNBTFile detects gzip by its magic bytes and reads big-endian. readNBTFileLE skips a given
 * header, caps the raw input and reads little-endian without decompression. Limits on inflated
 * size, nesting depth and list count make oversized or deeply nested input fail. Array tags are
 * skipped, and lists keep only their first kNbtListKept elements.
 */
#include "content/nbt.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <span>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text_file.h"

namespace bv {

namespace {

constexpr std::size_t kBufferSize = 4096;
// Used for readNBTFile, whose raw input is not capped; its inflated output is limited separately.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

// payload switches on these IDs, and any ID above kLongArray is invalid.
enum Tag : std::uint8_t {
    kEnd = 0,
    kByte,
    kShort,
    kInt,
    kLong,
    kFloat,
    kDouble,
    kByteArray,
    kString,
    kList,
    kCompound,
    kIntArray,
    kLongArray,
};

Error invalidNbt() { return Error(kInvalidNbt); }

// An errno of 0 is replaced with EIO, so a failure never carries a success code.
std::error_code lastOsError() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

Error readError(const fs::path& path, std::error_code ec) {
    return Error(fmt::format("파일을 읽는 중 오류가 났습니다 ({}): {}. 디스크 상태와 읽기 권한을 확인하세요.",
                             pathText(path), ec.message()))
        .tag(ec)
        .tag(LocalFailure{});
}

Error truncatedError(const fs::path& path) {
    return Error(fmt::format("파일이 중간에 끊겨 있습니다 ({}). 게임이나 서버가 저장을 마친 뒤 다시 시도하세요.",
                             pathText(path)));
}

Error corruptGzipError(const fs::path& path, const char* why) {
    return Error(fmt::format("파일의 gzip 압축이 손상되었습니다 ({}): {}. 백업에서 파일을 되살리세요.", pathText(path),
                             why ? why : "zlib"));
}

// Something that hands out bytes; 0 means the input has ended.
class Source {
public:
    virtual ~Source() = default;
    virtual Result<std::size_t> read(char* out, std::size_t size) = 0;
};

// A file, read no further than `limit` bytes.
class FileSource final : public Source {
public:
    FileSource(const fs::path& path, std::uint64_t limit) : path_(path), left_(limit) {}

    // errno is cleared first, so lastOsError reports this open's failure rather than an earlier
    // one.
    Status open() {
        errno = 0;
        in_.open(path_, std::ios::binary);
        if (!in_) return fail(fileReadError(path_, lastOsError()));
        return {};
    }

    Result<std::size_t> read(char* out, std::size_t size) override {
        // left_ caps the total read. Once it reaches 0, every read returns 0 as if the file ended,
        // which the parser then turns into a truncation error.
        const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(size, left_));
        if (want == 0 || in_.eof()) return 0;
        errno = 0;
        in_.read(out, static_cast<std::streamsize>(want));
        // Only bad() is an error. A short final read sets eof and still returns the bytes it got;
        // the next call returns 0.
        if (in_.bad()) return fail(readError(path_, lastOsError()));
        const auto got = static_cast<std::size_t>(in_.gcount());
        left_ -= got;
        return got;
    }

private:
    const fs::path& path_;
    std::ifstream in_;
    std::uint64_t left_;
};

// A kBufferSize window over another Source: pos_ is the next unread byte and end_ the end of valid
// data, with pos_ ≤ end_ ≤ kBufferSize. It is a Source itself, so inflated output can be buffered
// again.
class Buffered final : public Source {
public:
    Buffered(Source& under, const fs::path& path) : under_(under), path_(path) {}

    // Up to `size` bytes without consuming them; fewer only at the end of the input.
    Result<std::span<const char>> peek(std::size_t size) {
        // Unread bytes move to the front only when more room is needed. Example: pos_ 4000 and
        // end_ 4095 leave 95 bytes, so peek(2) returns at once; with 1 byte left it first shifts
        // that byte to index 0.
        if (end_ - pos_ < size && pos_ > 0) {
            std::memmove(buffer_.data(), buffer_.data() + pos_, end_ - pos_);
            end_ -= pos_;
            pos_ = 0;
        }
        while (end_ - pos_ < size) {
            auto got = under_.read(buffer_.data() + end_, buffer_.size() - end_);
            if (!got) return fail(std::move(got.error()));
            if (*got == 0) break;
            end_ += *got;
        }
        return std::span<const char>(buffer_.data() + pos_, std::min(size, end_ - pos_));
    }

    // What is buffered, refilled first when empty; empty at the end of the input.
    Result<std::span<const char>> available() {
        // Refills only once everything is consumed, restarting at the buffer's start.
        if (pos_ == end_) {
            pos_ = end_ = 0;
            auto got = under_.read(buffer_.data(), buffer_.size());
            if (!got) return fail(std::move(got.error()));
            end_ = *got;
        }
        return std::span<const char>(buffer_.data() + pos_, end_ - pos_);
    }

    void consume(std::size_t size) { pos_ += size; }

    Result<std::size_t> read(char* out, std::size_t size) override {
        auto have = available();
        if (!have) return fail(std::move(have.error()));
        const std::size_t n = std::min(size, have->size());
        std::memcpy(out, have->data(), n);
        consume(n);
        return n;
    }

    // Exactly `size` bytes, or the truncation error.
    Status readExact(char* out, std::size_t size) {
        // When the buffer already holds the bytes they are copied directly; otherwise they come
        // piecewise through read, which refills as needed.
        if (end_ - pos_ >= size) {
            std::memcpy(out, buffer_.data() + pos_, size);
            pos_ += size;
            return {};
        }
        while (size > 0) {
            auto got = read(out, size);
            if (!got) return fail(std::move(got.error()));
            // A 0 from the source before `size` bytes have arrived means the data stops early.
            if (*got == 0) return fail(truncatedError(path_));
            out += *got;
            size -= *got;
        }
        return {};
    }

    // Advances without copying; used for array payloads and the little-endian header.
    Status skip(std::uint64_t size) {
        while (size > 0) {
            auto have = available();
            if (!have) return fail(std::move(have.error()));
            if (have->empty()) return fail(truncatedError(path_));
            const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(size, have->size()));
            consume(n);
            size -= n;
        }
        return {};
    }

private:
    Source& under_;
    const fs::path& path_;
    std::array<char, kBufferSize> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// The decompressed bytes of a gzip stream, no more than kNbtMaxGzipOutput of them.
class GzipSource final : public Source {
public:
    GzipSource(Buffered& in, const fs::path& path) : in_(in), path_(path) {}
    ~GzipSource() override {
        if (started_) inflateEnd(&z_);
    }
    GzipSource(const GzipSource&) = delete;
    GzipSource& operator=(const GzipSource&) = delete;

    Status start() {
        // 16 + window bits: a gzip header and trailer, nothing else.
        if (inflateInit2(&z_, 16 + MAX_WBITS) != Z_OK) return fail(corruptGzipError(path_, z_.msg));
        started_ = true;
        return {};
    }

    Result<std::size_t> read(char* out, std::size_t size) override {
        // Example: with 100 bytes left under kNbtMaxGzipOutput, a 4096-byte request shrinks to
        // 100. After the cap is reached, reads return 0, so larger output shows up as a truncation
        // error in the parser.
        size = static_cast<std::size_t>(std::min<std::uint64_t>(size, kNbtMaxGzipOutput - produced_));
        if (size == 0 || ended_) return 0;
        z_.next_out = reinterpret_cast<Bytef*>(out);
        z_.avail_out = static_cast<uInt>(size);
        // Loops until inflate produces at least one byte or the stream ends, feeding it whatever
        // Buffered holds each time.
        while (z_.avail_out == size) {
            auto have = in_.available();
            if (!have) return fail(std::move(have.error()));
            // Input that ends before the gzip trailer is a truncation, not a clean end.
            if (have->empty()) return fail(truncatedError(path_));
            z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(have->data()));
            z_.avail_in = static_cast<uInt>(have->size());
            const int rc = inflate(&z_, Z_NO_FLUSH);
            // Only the bytes inflate actually used are consumed, so leftover input stays in
            // Buffered for the next call.
            in_.consume(have->size() - z_.avail_in);
            // After the gzip member ends, later reads return 0 and any trailing bytes in the file
            // are ignored.
            if (rc == Z_STREAM_END) {
                ended_ = true;
                break;
            }
            // Z_BUF_ERROR with input left would mean no progress at all.
            if (rc != Z_OK && !(rc == Z_BUF_ERROR && z_.avail_in == 0)) return fail(corruptGzipError(path_, z_.msg));
        }
        const std::size_t got = size - z_.avail_out;
        produced_ += got;
        return got;
    }

private:
    Buffered& in_;
    const fs::path& path_;
    // Zero-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
    z_stream z_{};
    bool started_ = false;
    bool ended_ = false;
    std::uint64_t produced_ = 0;
};

// Recursive-descent parser over a Buffered. depth_ counts nested lists and compounds together, and
// little_ picks the byte order of every number.
class NbtReader {
public:
    NbtReader(Buffered& in, bool littleEndian) : in_(in), little_(littleEndian) {}

    // The root: tag 10, a name that is dropped, and the compound.
    Result<NbtCompound> root() {
        auto first = in_.peek(1);
        if (!first) return fail(std::move(first.error()));
        // An empty input, or any other first tag, is invalid; the root's name is read and
        // discarded.
        if (first->empty() || static_cast<std::uint8_t>((*first)[0]) != kCompound) return fail(invalidNbt());
        in_.consume(1);
        if (auto name = string(); !name) return fail(std::move(name.error()));
        return compound();
    }

private:
    // Counts one open list or compound for as long as it lives.
    class Level {
    public:
        explicit Level(int& depth) : depth_(depth) { ++depth_; }
        ~Level() { --depth_; }
        Level(const Level&) = delete;
        Level& operator=(const Level&) = delete;
        // The root compound is level 1. With kNbtMaxDepth at N, the (N+1)th nested list or
        // compound fails.
        bool tooDeep() const { return depth_ > kNbtMaxDepth; }

    private:
        int& depth_;
    };

    // Reads sizeof(T) bytes and assembles them most significant first, walking the bytes backwards
    // for little-endian input. Example: bytes 01 02 as int16 give 258 big-endian and 513
    // little-endian. Floats are read as the same-width unsigned integer and then bit_cast.
    template <class T>
    Result<T> number() {
        using U = std::make_unsigned_t<std::conditional_t<std::is_floating_point_v<T>,
                                                          std::conditional_t<sizeof(T) == 4, std::int32_t, std::int64_t>, T>>;
        std::array<unsigned char, sizeof(U)> bytes;
        if (auto ok = in_.readExact(reinterpret_cast<char*>(bytes.data()), bytes.size()); !ok)
            return fail(std::move(ok.error()));
        U bits = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const std::size_t at = little_ ? bytes.size() - 1 - i : i;
            bits = static_cast<U>((bits << 8) | bytes[at]);
        }
        return std::bit_cast<T>(bits);
    }

    // The length is an unsigned 16-bit count, so a string holds at most 65535 bytes; they are kept
    // as stored, with no text conversion.
    Result<std::string> string() {
        auto length = number<std::uint16_t>();
        if (!length) return fail(std::move(length.error()));
        std::string text(*length, '\0');
        if (auto ok = in_.readExact(text.data(), text.size()); !ok) return fail(std::move(ok.error()));
        return text;
    }

    Status skipArray(std::uint64_t width) {
        auto count = number<std::int32_t>();
        if (!count) return fail(std::move(count.error()));
        // A negative count is invalid. The skip itself fails as truncated when the data is
        // shorter.
        if (*count < 0) return fail(invalidNbt());
        return in_.skip(static_cast<std::uint64_t>(*count) * width);
    }

    Result<NbtList> list() {
        Level level(depth_);
        if (level.tooDeep()) return fail(invalidNbt());
        auto element = number<std::uint8_t>();
        if (!element) return fail(std::move(element.error()));
        auto count = number<std::int32_t>();
        if (!count) return fail(std::move(count.error()));
        // A negative count turns into 2^31 or more here, before the limit check.
        const auto n = static_cast<std::uint32_t>(*count);
        if (n > kNbtMaxListCount) return fail(invalidNbt());
        NbtList out;
        out.reserve(std::min<std::size_t>(n, kNbtListKept));
        // An element tag of End is accepted for an empty list because payload is never called;
        // with any elements it fails as invalid.
        for (std::uint32_t i = 0; i < n; ++i) {
            // Every element is decoded to stay in step with the stream; only the first few are kept.
            auto value = payload(*element);
            if (!value) return fail(std::move(value.error()));
            if (out.size() < kNbtListKept) out.push_back(std::move(*value));
        }
        return out;
    }

    Result<NbtCompound> compound() {
        Level level(depth_);
        if (level.tooDeep()) return fail(invalidNbt());
        NbtCompound out;
        for (;;) {
            auto tag = number<std::uint8_t>();
            if (!tag) return fail(std::move(tag.error()));
            if (*tag == kEnd) return out;
            auto name = string();
            if (!name) return fail(std::move(name.error()));
            auto value = payload(*tag);
            if (!value) return fail(std::move(value.error()));
            // A repeated name keeps the last value read.
            out.insert_or_assign(std::move(*name), std::move(*value));
        }
    }

    template <class T>
    static Result<NbtValue> wrapped(Result<T> r) {
        if (!r) return fail(std::move(r.error()));
        return NbtValue{std::move(*r)};
    }

    Result<NbtValue> payload(std::uint8_t tag) {
        switch (tag) {
        case kByte: return wrapped(number<std::int8_t>());
        case kShort: return wrapped(number<std::int16_t>());
        case kInt: return wrapped(number<std::int32_t>());
        case kLong: return wrapped(number<std::int64_t>());
        case kFloat: return wrapped(number<float>());
        case kDouble: return wrapped(number<double>());
        case kString: return wrapped(string());
        case kList: return wrapped(list());
        case kCompound: return wrapped(compound());
        // Array contents are skipped and stored as a default NbtValue, so their data is not kept.
        case kByteArray:
        case kIntArray:
        case kLongArray: {
            const std::uint64_t width = tag == kByteArray ? 1 : tag == kIntArray ? 4 : 8;
            if (auto ok = skipArray(width); !ok) return fail(std::move(ok.error()));
            return NbtValue{};
        }
        default: return fail(invalidNbt());
        }
    }

    Buffered& in_;
    bool little_;
    int depth_ = 0;
};

}  // namespace

Result<NbtCompound> readNBTFile(const fs::path& path) {
    // The raw file is unlimited here; only the inflated stream is capped.
    FileSource file(path, kNoLimit);
    if (auto ok = file.open(); !ok) return fail(std::move(ok.error()));
    Buffered raw(file, path);
    // A file shorter than two bytes is not taken as gzip and goes to the uncompressed parser.
    auto magic = raw.peek(2);
    if (!magic) return fail(std::move(magic.error()));
    const bool gzip = magic->size() == 2 && static_cast<unsigned char>((*magic)[0]) == 0x1f &&
                      static_cast<unsigned char>((*magic)[1]) == 0x8b;
    if (!gzip) return NbtReader(raw, false).root();
    GzipSource inflated(raw, path);
    if (auto ok = inflated.start(); !ok) return fail(std::move(ok.error()));
    Buffered in(inflated, path);
    return NbtReader(in, false).root();
}

Result<NbtCompound> readNBTFileLE(const fs::path& path, std::uint64_t skip) {
    // The `skip` header bytes count against kNbtMaxLittleEndianInput along with the NBT data.
    FileSource file(path, kNbtMaxLittleEndianInput);
    if (auto ok = file.open(); !ok) return fail(std::move(ok.error()));
    Buffered in(file, path);
    if (auto ok = in.skip(skip); !ok) return fail(std::move(ok.error()));
    return NbtReader(in, true).root();
}

}  // namespace bv
