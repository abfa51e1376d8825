// The digests over Windows' BCrypt (CNG).
#include "core/digest.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bv {

namespace {

// One algorithm provider per algorithm for the whole process: opening one is
// slow, and a provider may be shared by threads (a hash object may not).
BCRYPT_ALG_HANDLE providerOf(DigestAlgo algo) {
    struct Providers {
        BCRYPT_ALG_HANDLE md5 = open(BCRYPT_MD5_ALGORITHM);
        BCRYPT_ALG_HANDLE sha1 = open(BCRYPT_SHA1_ALGORITHM);
        BCRYPT_ALG_HANDLE sha256 = open(BCRYPT_SHA256_ALGORITHM);
        BCRYPT_ALG_HANDLE sha512 = open(BCRYPT_SHA512_ALGORITHM);

        static BCRYPT_ALG_HANDLE open(const wchar_t* name) {
            BCRYPT_ALG_HANDLE h = nullptr;
            if (!BCRYPT_SUCCESS(BCryptOpenAlgorithmProvider(&h, name, nullptr, 0))) {
                std::fprintf(stderr, "운영체제의 해시 기능을 사용할 수 없어 프로그램을 종료합니다. "
                                     "Windows 업데이트를 확인한 뒤 다시 실행해 주세요\n");
                std::abort();
            }
            return h;
        }
    };
    static const Providers providers;
    switch (algo) {
        case DigestAlgo::Md5: return providers.md5;
        case DigestAlgo::Sha1: return providers.sha1;
        case DigestAlgo::Sha256: return providers.sha256;
        case DigestAlgo::Sha512: return providers.sha512;
    }
    return providers.sha256;
}

}  // namespace

struct Digest::State {
    BCRYPT_HASH_HANDLE hash = nullptr;
    ~State() {
        if (hash) BCryptDestroyHash(hash);
    }
};

Digest::Digest(DigestAlgo algo) : state_(std::make_unique<State>()) {
    // The system keeps the hash object's memory itself (no buffer passed).
    BCryptCreateHash(providerOf(algo), &state_->hash, nullptr, 0, nullptr, 0, 0);
}
Digest::~Digest() = default;
Digest::Digest(Digest&&) noexcept = default;
Digest& Digest::operator=(Digest&&) noexcept = default;

void Digest::update(const void* data, size_t size) {
    // BCryptHashData takes a ULONG length, so very large blocks go in slices.
    auto* bytes = static_cast<UCHAR*>(const_cast<void*>(data));
    while (size > 0) {
        const ULONG chunk = static_cast<ULONG>(std::min<size_t>(size, 1u << 30));
        BCryptHashData(state_->hash, bytes, chunk, 0);
        bytes += chunk;
        size -= chunk;
    }
}

std::string Digest::hexFinal() {
    DWORD length = 0;
    ULONG got = 0;
    BCryptGetProperty(state_->hash, BCRYPT_HASH_LENGTH, reinterpret_cast<PUCHAR>(&length), sizeof length, &got, 0);
    UCHAR out[64];
    length = std::min<DWORD>(length, sizeof out);
    BCryptFinishHash(state_->hash, out, length, 0);
    return toHex(std::string_view(reinterpret_cast<const char*>(out), length));
}

}  // namespace bv
