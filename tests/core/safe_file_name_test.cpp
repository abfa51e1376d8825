/*
 * Tests safeFileName, which keeps only the last element of an upload name and refuses names that
 * could point elsewhere or cannot be stored. It also tests isWindowsDeviceName and cleanRelPath,
 * which reject Windows device names in any path element. Every refusal carries a BadRequest tag
 * with a fixed message.
 */
#include "core/safe_file_name.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(SafeFileName, KeepsTheLastElementAndRefusesWhatCouldNameAnotherFolder) {
    struct Case { std::string_view in; const char* want; };  // want nullptr: refused
    const Case cases[] = {
        {"x.jar", "x.jar"},
        {"plugins/x.jar", "x.jar"},
        {"C:\\Users\\me\\x.jar", "x.jar"},
        {"../../etc/x.jar", "x.jar"},
        {"한글 플러그인 1.0.jar", "한글 플러그인 1.0.jar"},
        {"..", nullptr},
        {"sub/../..", nullptr},
        {".", nullptr},
        {"/", nullptr},
        {"", nullptr},
        {"plugins/", nullptr},
        {"a:b.jar", nullptr},
        {"a?.jar", nullptr},
        {"a*.jar", nullptr},
        {"a|b.jar", nullptr},
        {"<a>.jar", nullptr},
        {"\"a\".jar", nullptr},
        {std::string_view("a\0b.jar", 7), nullptr},
        {"a\nb.jar", nullptr},
    };
    for (const auto& c : cases) {
        auto got = safeFileName(c.in);
        if (c.want) {
            ASSERT_TRUE(got) << c.in;
            EXPECT_EQ(*got, c.want);
        } else {
            ASSERT_FALSE(got) << c.in << " gave " << got.value_or("");
            EXPECT_EQ(got.error().message(), "잘못된 파일 이름입니다");
            EXPECT_TRUE(has<BadRequest>(got.error()));
        }
    }
}

// Windows opens a device for these names, whatever the folder or extension:
// a file of that name could never be written there, nor read back.
TEST(SafeFileName, RefusesWindowsDeviceNamesInFileNamesAndUploadPaths) {
    // The device test ignores case and extension and also applies to the last element of a path.
    for (std::string_view name : {"CON", "con.jar", "NUL", "nul.txt", "COM1", "com9.zip", "LPT1.dat", "AUX", "PRN.yml",
                                  "plugins/COM1.jar"}) {
        auto got = safeFileName(name);
        ASSERT_FALSE(got) << name;
        EXPECT_EQ(got.error().message(), "CON, NUL, COM1 같은 이름은 Windows에서 쓸 수 없습니다. 파일 이름을 바꿔 주세요");
        EXPECT_TRUE(has<BadRequest>(got.error()));
    }
    // Near misses must pass: longer names, COM0 and COM10 outside 1 to 9, and LPT without a digit.
    for (std::string_view name : {"CONSOLE.jar", "COM10", "COM0", "nullable.txt", "ACON", "LPT"}) {
        EXPECT_TRUE(safeFileName(name)) << name;
        EXPECT_FALSE(isWindowsDeviceName(name)) << name;
    }
    // cleanRelPath checks folder elements too, not just the file name, and returns an accepted
    // path unchanged.
    EXPECT_FALSE(cleanRelPath("world/NUL/level.dat"));
    EXPECT_FALSE(cleanRelPath("datapacks/aux.zip"));
    EXPECT_EQ(cleanRelPath("world/console/level.dat"), "world/console/level.dat");
}

}  // namespace
}  // namespace bv
