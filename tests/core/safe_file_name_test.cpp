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

}  // namespace
}  // namespace bv
