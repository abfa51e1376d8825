/*
 * Tests UTF-8 round trips through toPath and pathText, dirExists, and the folder containment check
 * isInside.
 */
#include "core/paths.h"

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

TEST(Paths, KoreanNamesRoundTrip) {
    const std::string name = "서버/내 월드";
    EXPECT_EQ(pathText(toPath(name)), name);
    test::TempDir dir;
    auto file = dir.path() / toPath("한글 폴더");
    std::filesystem::create_directory(file);
    EXPECT_TRUE(dirExists(file));
    EXPECT_FALSE(dirExists(dir.path() / "missing"));
}

TEST(Paths, IsInsideComparesWholeFolderNames) {
    struct Case { const char* folder; const char* path; bool inside; };
    // Only a strictly deeper path counts. The folder itself, a sibling sharing the prefix
    // (servers2) and a path climbing out with .. are outside, and a trailing slash on the folder
    // makes no difference.
    const Case cases[] = {
        {"/data/servers", "/data/servers/abc", true},
        {"/data/servers/", "/data/servers/abc/x", true},
        {"/data/servers", "/data/servers", false},
        {"/data/servers", "/data/servers2/abc", false},
        {"/data/servers", "/data/servers/../secret", false},
        {"/data/servers", "/data", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isInside(c.folder, c.path), c.inside) << c.folder << " / " << c.path;
}

}  // namespace
}  // namespace bv
