/*
 * Checks the named result cache: failed fetches are not stored, a success is reused until its
 * lifetime runs out, and a fetch may itself use the cache.
 */
#include "core/cache.h"

#include <gtest/gtest.h>

#include <thread>

namespace bv {
namespace {

using namespace std::chrono_literals;

TEST(Cache, FailuresAreNotKeptAndSuccessIsServedForItsLifetime) {
    int calls = 0;
    auto failing = [&]() -> Result<int> { ++calls; return fail("오프라인"); };
    EXPECT_FALSE(cached<int>("cache-test-a", 1h, failing));
    EXPECT_FALSE(cached<int>("cache-test-a", 1h, failing));
    // Both calls ran the fetch, so the first failure was not kept.
    EXPECT_EQ(calls, 2);
    auto working = [&]() -> Result<int> { return ++calls; };
    EXPECT_EQ(cached<int>("cache-test-a", 1h, working).value(), 3);
    EXPECT_EQ(cached<int>("cache-test-a", 1h, working).value(), 3);
    // The second call was served from the cache, so calls stays at 3.
    EXPECT_EQ(calls, 3);
}

TEST(Cache, ExpiredEntryIsFetchedAgainAndAFailureIsNotReplacedByIt) {
    int calls = 0;
    auto once = [&]() -> Result<std::string> { return std::to_string(++calls); };
    EXPECT_EQ(cached<std::string>("cache-test-b", 50ms, once).value(), "1");
    // 80 ms outlives the 50 ms lifetime.
    std::this_thread::sleep_for(80ms);
    auto failing = [&]() -> Result<std::string> { return fail("실패"); };
    EXPECT_FALSE(cached<std::string>("cache-test-b", 50ms, failing));  // the stale value is not served
    // The failure left nothing behind, so this call fetches again.
    EXPECT_EQ(cached<std::string>("cache-test-b", 50ms, once).value(), "2");
}

TEST(Cache, FetchRunsWithoutTheLockHeld) {
    // A fetch that itself uses the cache would deadlock if the lock were held.
    auto inner = []() -> Result<int> { return 7; };
    auto outer = [&]() -> Result<int> {
        auto v = cached<int>("cache-test-inner", 1h, inner);
        if (!v) return std::unexpected(v.error());
        return *v * 6;
    };
    // 7 from the inner entry, times 6.
    EXPECT_EQ(cached<int>("cache-test-outer", 1h, outer).value(), 42);
}

}  // namespace
}  // namespace bv
