// A byte-level NBT writer for building test files: each call appends exactly
// the bytes it names, so a fixture can just as well be malformed on purpose.
#pragma once

#include <zlib.h>

#include <bit>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace bv::test {

class NbtWriter {
public:
    explicit NbtWriter(bool littleEndian = false) : little_(littleEndian) {}

    // A tag id and its name, as in a compound or at the root.
    NbtWriter& named(std::uint8_t tag, std::string_view name) { return u8(tag).str(name); }

    NbtWriter& u8(std::uint8_t v) {
        out_ += static_cast<char>(v);
        return *this;
    }
    NbtWriter& i16(std::int16_t v) { return put(static_cast<std::uint16_t>(v), 2); }
    NbtWriter& i32(std::int32_t v) { return put(static_cast<std::uint32_t>(v), 4); }
    NbtWriter& i64(std::int64_t v) { return put(static_cast<std::uint64_t>(v), 8); }
    NbtWriter& f32(float v) { return put(std::bit_cast<std::uint32_t>(v), 4); }
    NbtWriter& f64(double v) { return put(std::bit_cast<std::uint64_t>(v), 8); }
    // A String payload: unsigned 16-bit length, then the bytes.
    NbtWriter& str(std::string_view s) {
        put(s.size(), 2);
        out_ += s;
        return *this;
    }
    NbtWriter& raw(std::string_view bytes) {
        out_ += bytes;
        return *this;
    }
    NbtWriter& zeros(std::size_t n) {
        out_.append(n, '\0');
        return *this;
    }
    // A List payload's header: element tag id and count.
    NbtWriter& listOf(std::uint8_t tag, std::int32_t count) { return u8(tag).i32(count); }
    NbtWriter& end() { return u8(0); }

    // Named fields of a compound.
    NbtWriter& byteField(std::string_view name, std::int8_t v) { return named(1, name).u8(static_cast<std::uint8_t>(v)); }
    NbtWriter& intField(std::string_view name, std::int32_t v) { return named(3, name).i32(v); }
    NbtWriter& longField(std::string_view name, std::int64_t v) { return named(4, name).i64(v); }
    NbtWriter& stringField(std::string_view name, std::string_view v) { return named(8, name).str(v); }
    NbtWriter& compoundField(std::string_view name) { return named(10, name); }

    const std::string& bytes() const { return out_; }

private:
    NbtWriter& put(std::uint64_t v, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = little_ ? 8 * i : 8 * (size - 1 - i);
            out_ += static_cast<char>((v >> shift) & 0xff);
        }
        return *this;
    }

    bool little_;
    std::string out_;
};

// `data` as one gzip member, the way the game writes level.dat.
inline std::string gzipped(std::string_view data) {
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("deflateInit2");
    std::string out(deflateBound(&z, data.size()), '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate");
    return out;
}

// `data` in the zlib format (not gzip), which level.dat never uses.
inline std::string zlibbed(std::string_view data) {
    std::string out(compressBound(data.size()), '\0');
    uLongf size = out.size();
    if (compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size()) !=
        Z_OK)
        throw std::runtime_error("compress");
    out.resize(size);
    return out;
}

// Bedrock's level.dat: storage version and payload length as 32-bit little-endian words, then the payload.
inline std::string bedrockLevelDat(std::int32_t storageVersion, std::string_view payload) {
    NbtWriter header(true);
    header.i32(storageVersion).i32(static_cast<std::int32_t>(payload.size()));
    return header.bytes() + std::string(payload);
}

}  // namespace bv::test
