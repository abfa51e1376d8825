// eula.txt: an accepting file is left alone, anything else is replaced by one.
#include <gtest/gtest.h>

#include "server/eula.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

// Kept only with an uncommented eula key, with = or :, optional spaces and true in any case; a
// false entry before or after, a commented one alone, trueish, noteula or an empty file get the
// file replaced.
TEST(Eula, OnlyAnAcceptingEntryIsKept) {
    struct Case {
        const char* text;
        bool kept;
    } cases[] = {
        {"eula=true\n", true},
        {"#stamp\neula = TRUE\n", true},
        {"eula:true", true},
        {"#eula=true\neula=false\n", false},
        {"#eula=true\n", false},
        {"eula=false\n#eula=true\n", false},
        {"eula=true\neula=false\n", false},
        {"noteula=true\n", false},
        {"eula=trueish\n", false},
        {"", false},
    };
    for (const auto& c : cases) {
        test::TempDir dir;
        test::writeFile(dir / "eula.txt", c.text);
        // ensureEula reports success both when it keeps the file and when it replaces it.
        ASSERT_TRUE(ensureEula(dir.path())) << c.text;
        const std::string after = test::readFile(dir / "eula.txt");
        if (c.kept) {
            EXPECT_EQ(after, c.text);
        } else {
            // A replaced file starts with the standard header comment and ends with an accepting
            // entry.
            EXPECT_TRUE(after.starts_with("#By changing the setting below to TRUE")) << c.text << " -> " << after;
            EXPECT_TRUE(after.ends_with("\neula=true\n")) << c.text;
        }
    }
}

}  // namespace
}  // namespace bv
