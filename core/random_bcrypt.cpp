// Random bytes from Windows' system-preferred generator (BCrypt).
#include "core/random.h"

#include <windows.h>
#include <bcrypt.h>

#include <algorithm>
#include <string>

#include <fmt/format.h>

namespace bv {

std::vector<std::uint8_t> randomBytes(std::size_t n) {
    std::vector<std::uint8_t> out(n);
    // BCryptGenRandom takes a ULONG length, so very large requests go in slices.
    for (std::size_t done = 0; done < n;) {
        const ULONG chunk = static_cast<ULONG>(std::min<std::size_t>(n - done, ULONG{1} << 30));
        const NTSTATUS status = BCryptGenRandom(nullptr, out.data() + done, chunk, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
        if (!BCRYPT_SUCCESS(status))
            random_detail::sourceFailed(fmt::format("NTSTATUS 0x{:08x}", static_cast<unsigned long>(status)).c_str());
        done += chunk;
    }
    return out;
}

}  // namespace bv
