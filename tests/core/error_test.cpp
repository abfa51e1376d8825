/*
 * Checks that wrap prefixes the formatted text onto the inner message, keeps each wrapped error
 * reachable through cause(), and lets has and find see a tag attached at the bottom of the chain.
 */
#include "core/error.h"

#include <gtest/gtest.h>

namespace bv {
namespace {

TEST(Error, WrapKeepsCauseAndKindsThroughTheChain) {
    Error base = Error("찾을 수 없음").tag(HttpStatus{404, "http://x/y"});
    Error outer = wrap("Java 다운로드 실패: {}", wrap("단계: {}", base));
    EXPECT_EQ(outer.message(), "Java 다운로드 실패: 단계: 찾을 수 없음");
    ASSERT_TRUE(has<HttpStatus>(outer));
    EXPECT_EQ(find<HttpStatus>(outer)->code, 404);
    EXPECT_FALSE(has<NoVersion>(outer));
    EXPECT_EQ(outer.cause()->cause()->message(), "찾을 수 없음");
}

}  // namespace
}  // namespace bv
