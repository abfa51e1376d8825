// Random bytes from OpenSSL's generator, seeded by the kernel (Linux).
#include "core/random.h"

#include <algorithm>
#include <climits>

#include <openssl/err.h>
#include <openssl/rand.h>

namespace bv {

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // RAND_bytes takes an int length, so very large requests go in slices.
    for (std::size_t done = 0; done < n;) {
        const int chunk = static_cast<int>(std::min<std::size_t>(n - done, INT_MAX));
        if (RAND_bytes(out.data() + done, chunk) != 1) {
            char detail[256];
            ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
            random_detail::sourceFailed(detail);
        }
        done += static_cast<std::size_t>(chunk);
    }
    return out;
}

}  // namespace bv
