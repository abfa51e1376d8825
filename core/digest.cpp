/*
 * Hex-encodes bytes and hashes whole files in 64 KiB blocks through Digest, the part of
 * core/digest.h shared by both platforms.
 */
#include "core/digest.h"

#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"

namespace bv {

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        // High nibble first: byte 0xA3 becomes "a3".
        hex += digits[c >> 4];
        hex += digits[c & 15];
    }
    return hex;
}

Result<std::string> fileDigest(const std::filesystem::path& path, DigestAlgo algo) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(fmt::format("파일을 읽을 수 없습니다 ({})", pathText(path)));
    Digest digest(algo);
    std::vector<char> buf(1 << 16);
    // The last read sets eof but still fed its partial gcount into the digest; reaching the end is
    // not a failure, only bad() is.
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        digest.update(buf.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return fail(fmt::format("파일을 읽을 수 없습니다 ({})", pathText(path)));
    return digest.hexFinal();
}

}  // namespace bv
