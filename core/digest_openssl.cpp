// The digests over OpenSSL (Linux).
#include "core/digest.h"

#include <openssl/evp.h>

namespace bv {

// The context is allocated with the State and freed in its destructor, so the defaulted move
// operations just move the owning pointer.
struct Digest::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

namespace {
// The fallback after the switch only serves values outside the enum.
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

// EVP_MAX_MD_SIZE fits the largest of the four (SHA-512, 64 bytes); len receives the real size,
// for example 32 for SHA-256, which gives 64 hex characters.
std::string Digest::hexFinal() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    EVP_DigestFinal_ex(state_->ctx, out, &len);
    return toHex(std::string_view(reinterpret_cast<const char*>(out), len));
}

}  // namespace bv
