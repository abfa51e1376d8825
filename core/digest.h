// Streaming message digests (MD5, SHA-1, SHA-256, SHA-512) written as lowercase
// hex. The hashing library stays inside digest_openssl.cpp (Linux) and
// digest_bcrypt.cpp (Windows).
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

// MD5 only to compare with what a publisher offers (Purpur), never to trust.
enum class DigestAlgo { Md5, Sha1, Sha256, Sha512 };

class Digest {
public:
    explicit Digest(DigestAlgo algo);
    ~Digest();
    Digest(Digest&&) noexcept;
    Digest& operator=(Digest&&) noexcept;

    void update(const void* data, size_t size);
    // Lowercase hex of the digest; the object is spent afterwards.
    std::string hexFinal();

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Digest of a whole file, read in blocks.
Result<std::string> fileDigest(const std::filesystem::path& path, DigestAlgo algo);

std::string toHex(std::string_view bytes);

}  // namespace bv
