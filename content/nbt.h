// Reading Named Binary Tag files (a world's level.dat): big-endian and
// usually gzip-compressed for Java worlds, little-endian behind a small
// header for Bedrock ones. Read-only and bounded: nesting, list lengths, kept
// list elements and input size are capped, and the three array types are
// skipped without being stored, because world lists decode every level.dat
// each time they are shown.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "core/error.h"

namespace bv {

struct NbtValue;
// At most the first kNbtListKept elements of the list as stored.
using NbtList = std::vector<NbtValue>;
// A later entry with the same name replaces the earlier one.
using NbtCompound = std::map<std::string, NbtValue, std::less<>>;

// One decoded tag. Byte_Array, Int_Array and Long_Array decode to the empty
// alternative (monostate): their names are present with no content.
// Strings hold their bytes as stored (modified UTF-8, not converted).
struct NbtValue {
    std::variant<std::monostate, std::int8_t, std::int16_t, std::int32_t, std::int64_t, float, double, std::string,
                 NbtList, NbtCompound>
        data;

    template <class T>
    const T* get() const {
        return std::get_if<T>(&data);
    }
};

inline constexpr int kNbtMaxDepth = 64;                        // lists and compounds open at once, root included
inline constexpr std::uint32_t kNbtMaxListCount = 0x1000000;   // elements a list may declare
inline constexpr std::size_t kNbtListKept = 64;                // elements a list keeps
inline constexpr std::uint64_t kNbtMaxGzipOutput = 64ull << 20; // bytes a gzip file may expand to
inline constexpr std::uint64_t kNbtMaxLittleEndianInput = 16ull << 20;

// The text of every structural fault in the data.
inline constexpr const char* kInvalidNbt = "잘못된 NBT 데이터";

// The root compound of a Java file, gzip-compressed or raw. A file that
// cannot be opened or read, ends early or holds a corrupt gzip stream gives
// that error; anything malformed in the data gives kInvalidNbt.
Result<NbtCompound> readNBTFile(const std::filesystem::path& path);

// The root compound of a little-endian (Bedrock) file after its first `skip`
// bytes; only the first kNbtMaxLittleEndianInput bytes are read.
Result<NbtCompound> readNBTFileLE(const std::filesystem::path& path, std::uint64_t skip);

}  // namespace bv
