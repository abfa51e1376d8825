// One-time codes for opening the page. The address the program hands to a
// browser (through another program's command line, readable by every local
// user) carries a code instead of the run's token; the page trades the code
// once, within a short time, for the token.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

class SessionCodes {
public:
    using Clock = std::chrono::steady_clock;

    explicit SessionCodes(std::chrono::milliseconds lifetime) : lifetime_(lifetime) {}

    // A new code of 32 hex digits, good for one redeem() within the lifetime.
    std::string issue();
    // True once for a code issued and neither used nor expired; the code is
    // spent either way.
    bool redeem(std::string_view code);

private:
    struct Entry {
        std::string code;
        Clock::time_point expires;
    };
    // Codes nobody redeemed are dropped once expired; past this many the
    // oldest goes too, so a caller minting codes in a loop holds no memory.
    static constexpr std::size_t kMaxOutstanding = 16;

    const std::chrono::milliseconds lifetime_;
    std::mutex mu_;
    std::vector<Entry> entries_;
};

}  // namespace bv
