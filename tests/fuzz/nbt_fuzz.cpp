// Fuzz harness for the NBT decoder and the level fields read from it.
//
// Every input is read as a Java file and as a little-endian file (with and
// without the Bedrock header skipped). A decoded tree must respect the
// limits, and the same bytes behind gzip must decode to the same tree or
// fail the same way.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include "content/level_info.h"
#include "content/nbt.h"
#include "tests/content/nbt_writer.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using bv::fuzz::check;

// The tree as text, floats by their bits (NaN == NaN here); checks the
// limits on the way down.
void dump(const bv::NbtValue& value, int depth, std::string& out);

void dumpCompound(const bv::NbtCompound& compound, int depth, std::string& out) {
    check(depth <= bv::kNbtMaxDepth, "compound nested beyond the limit");
    out += '{';
    for (const auto& [name, value] : compound) {
        out += name;
        out += ':';
        dump(value, depth, out);
        out += ',';
    }
    out += '}';
}

void dump(const bv::NbtValue& value, int depth, std::string& out) {
    out += std::to_string(value.data.index());
    out += '=';
    std::visit(
        [&](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::monostate>) {
            } else if constexpr (std::is_same_v<T, std::string>) {
                out += std::to_string(v.size()) + ':' + v;
            } else if constexpr (std::is_same_v<T, bv::NbtList>) {
                check(depth + 1 <= bv::kNbtMaxDepth, "list nested beyond the limit");
                check(v.size() <= bv::kNbtListKept, "list keeps too many elements");
                out += '[';
                for (const auto& element : v) {
                    check(element.data.index() == v.front().data.index(), "list elements of different types");
                    dump(element, depth + 1, out);
                    out += ',';
                }
                out += ']';
            } else if constexpr (std::is_same_v<T, bv::NbtCompound>) {
                dumpCompound(v, depth + 1, out);
            } else {
                char bits[sizeof(T)];
                std::memcpy(bits, &v, sizeof(T));
                out.append(bits, sizeof(T));
            }
        },
        value.data);
}

// What a read came to: the tree, or the error's text without the file's name.
std::string outcome(const bv::Result<bv::NbtCompound>& r, const fs::path& path) {
    if (!r) {
        std::string text = r.error().message();
        check(!text.empty(), "error without a message");
        const std::string name = path.string();
        if (const auto at = text.find(name); at != std::string::npos) text.erase(at, name.size());
        return "error " + text;
    }
    std::string out;
    dumpCompound(*r, 1, out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes = bv::fuzz::asText(data, size);
    const fs::path raw = bv::fuzz::workFolder() / "raw.dat";
    const fs::path packed = bv::fuzz::workFolder() / "packed.dat";
    bv::fuzz::writeBytes(raw, bytes);

    const std::string plain = outcome(bv::readNBTFile(raw), raw);
    if (!bytes.starts_with("\x1f\x8b")) {
        bv::fuzz::writeBytes(packed, bv::test::gzipped(bytes));
        check(outcome(bv::readNBTFile(packed), packed) == plain, "gzip changed what the bytes decode to");
    }
    for (const std::uint64_t skip : {0, 8}) outcome(bv::readNBTFileLE(raw, skip), raw);

    const auto info = bv::readLevelInfo(raw);
    if (info && !info->seedPresent) check(info->seed == 0, "absent seed with a value");
    return 0;
}
