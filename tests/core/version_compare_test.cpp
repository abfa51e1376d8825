/*
 * Checks verParts, which reads the leading numeric fields of a version string, and cmpVer, which
 * orders two versions by those fields.
 */
#include "core/version_compare.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

// The separators . - _ + are skipped, even at the start or doubled. Parsing stops at the first
// field that holds a letter or a space, or whose value does not fit in an int, and the fields read
// before it are kept. A leading letter therefore yields no fields, and leading zeros are dropped.
TEST(VersionCompare, VerPartsTakesNumericFieldsFromTheLeft) {
    struct Case { const char* text; std::vector<int> parts; };
    const Case cases[] = {
        {"1.20.4", {1, 20, 4}},
        {"1.20.1-pre1", {1, 20, 1}},
        {"1.21-rc1", {1, 21}},
        {"b1.7", {}},
        {"", {}},
        {"1..2", {1, 2}},
        {"-_1+.2_3", {1, 2, 3}},
        {"1.2a.3", {1}},
        {"0021.007", {21, 7}},
        {"2147483647.1", {2147483647, 1}},
        {"1.99999999999999999999999.3", {1}},
        {"1.2147483648", {1}},
        {"1.2 .3", {1}},
    };
    for (const auto& c : cases) EXPECT_EQ(verParts(c.text), c.parts) << c.text;
}

// Fields compare numerically, one by one. When one list is a prefix of the other, the shorter one
// is smaller. Suffixes are ignored, so a release candidate equals its release. Two strings that
// both yield no fields compare equal.
TEST(VersionCompare, CmpVerComparesFieldByField) {
    struct Case { const char* a; const char* b; int order; };
    const Case cases[] = {
        {"1.20.10", "1.20.9", 1},
        {"1.20.9", "1.20.10", -1},
        {"1.21", "1.21.0", -1},
        {"1.21.0", "1.21", 1},
        {"1.21.1-rc1", "1.21.1", 0},
        {"1.20.4", "1.20.4", 0},
        {"2", "1.99.99", 1},
        {"b1.7", "1.0", -1},
        {"b1.7", "a1.0", 0},
        {"1.99999999999999999999", "1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(cmpVer(c.a, c.b), c.order) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace bv
