#include "core/random.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include <openssl/err.h>
#include <openssl/rand.h>

namespace bv {

namespace {

[[noreturn]] void randomSourceFailed() {
    char detail[256];
    ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
    std::fprintf(stderr,
                 "운영체제의 난수 생성기를 사용할 수 없어 프로그램을 종료합니다. "
                 "컴퓨터를 다시 시작한 뒤 다시 실행해 주세요 (%s)\n",
                 detail);
    std::abort();
}

}  // namespace

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // RAND_bytes takes an int length, so very large requests go in slices.
    for (std::size_t done = 0; done < n;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(n - done, INT_MAX));
        if (RAND_bytes(out.data() + done, chunk) != 1) randomSourceFailed();
        done += static_cast<std::size_t>(chunk);
    }
    return out;
}

std::string randomHex(std::size_t n) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * n);
    for (std::uint8_t b : randomBytes(n)) {
        out += kDigits[b >> 4];
        out += kDigits[b & 0x0f];
    }
    return out;
}

}  // namespace bv
