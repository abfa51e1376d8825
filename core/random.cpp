/*
 * Holds the shared parts of random output: the abort path that both platform sources call on
 * failure, and hex encoding on top of randomBytes.
 */
#include "core/random.h"

#include <cstdio>
#include <cstdlib>

namespace bv {

void random_detail::sourceFailed(const char* detail) {
    std::fprintf(stderr,
                 "운영체제의 난수 생성기를 사용할 수 없어 프로그램을 종료합니다. "
                 "컴퓨터를 다시 시작한 뒤 다시 실행해 주세요 (%s)\n",
                 detail);
    std::abort();
}

std::string randomHex(std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::uint8_t b : randomBytes(n)) {
        // The high nibble comes first, so byte 0x3f becomes "3f".
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

}  // namespace bv
