#include "core/digest.h"

#include <openssl/evp.h>

#include <cstdio>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "core/paths.h"

namespace bv {

struct Digest::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {
const EVP_MD* mdOf(DigestAlgo algo) {
    switch (algo) {
        case DigestAlgo::Md5: return EVP_md5();
        case DigestAlgo::Sha1: return EVP_sha1();
        case DigestAlgo::Sha256: return EVP_sha256();
        case DigestAlgo::Sha512: return EVP_sha512();
    }
    return EVP_sha256();
}
}  // namespace

Digest::Digest(DigestAlgo algo) : state_(std::make_unique<State>()) {
    EVP_DigestInit_ex(state_->ctx, mdOf(algo), nullptr);
}
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, size_t size) { EVP_DigestUpdate(state_->ctx, data, size); }

std::string Digest::hexFinal() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, out, &len);
    return toHex(std::string_view(reinterpret_cast<const char*>(out), len));
}

std::string toHex(std::string_view bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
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
    while (in) {
        in.read(buf.data(), static_cast<std::streamsize>(buf.size()));
        digest.update(buf.data(), static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return fail(fmt::format("파일을 읽을 수 없습니다 ({})", pathText(path)));
    return digest.hexFinal();
}

}  // namespace bv
