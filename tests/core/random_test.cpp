#include "core/random.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Random, HexHasTwoLowercaseDigitsPerByte) {
    for (std::size_t n : {0u, 1u, 16u, 33u}) {
        const std::string hex = randomHex(n);
        EXPECT_EQ(hex.size(), 2 * n);
        EXPECT_EQ(hex.find_first_not_of("0123456789abcdef"), std::string::npos) << hex;
    }
}

TEST(Random, CallsDiffer) {
    EXPECT_NE(randomHex(16), randomHex(16));
    EXPECT_NE(randomBytes(32), randomBytes(32));
    EXPECT_EQ(randomBytes(5).size(), 5u);
}

TEST(Random, HexUsesEveryDigit) {
    // 4096 digits miss one of the 16 values with negligible probability; a
    // broken nibble split (say, only the high half) would miss most of them.
    const std::string hex = randomHex(2048);
    for (char d : std::string_view("0123456789abcdef"))
        EXPECT_NE(hex.find(d), std::string::npos) << d;
}

}  // namespace
}  // namespace bv
