/*
 * Keeps a short list of one-time codes under one mutex. issue adds a random code with its expiry
 * after pruning expired entries and, at the cap, the oldest one. redeem removes any matching code
 * and succeeds only if that code had not expired.
 */
#include "api/session_codes.h"

#include <algorithm>

#include "api/guard.h"
#include "core/random.h"

namespace bv {

std::string SessionCodes::issue() {
    std::string code = randomHex(16);
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    std::erase_if(entries_, [now](const Entry& e) { return e.expires <= now; });
    // Entries are appended in issue order with one lifetime, so the first is the oldest.
    if (entries_.size() >= kMaxOutstanding) entries_.erase(entries_.begin());
    entries_.push_back({code, now + lifetime_});
    return code;
}

bool SessionCodes::redeem(std::string_view code) {
    if (code.empty()) return false;
    std::lock_guard lock(mu_);
    const auto now = Clock::now();
    // Every entry is compared, in time independent of where a guess differs.
    auto found = entries_.end();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (sameToken(it->code, code)) found = it;
    if (found == entries_.end()) return false;
    const bool fresh = found->expires > now;
    entries_.erase(found);
    return fresh;
}

}  // namespace bv
