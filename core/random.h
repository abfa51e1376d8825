// Random bytes from the operating system's cryptographic source, for tokens,
// session keys and temporary names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace bv {

// `n` bytes from the cryptographic random source. If the source fails the
// process is aborted with a message on standard error: there is nothing a
// caller could do instead, and a weak fallback would be worse than stopping.
std::vector<std::uint8_t> randomBytes(std::size_t n);

// `n` random bytes written as 2n lowercase hexadecimal digits.
std::string randomHex(std::size_t n);

namespace random_detail {
// Prints why the random source failed and aborts (see randomBytes).
[[noreturn]] void sourceFailed(const char* detail);
}  // namespace random_detail

}  // namespace bv
