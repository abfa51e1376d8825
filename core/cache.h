// The process-wide time-limited cache for answers of outside services
// (version lists and the like). Entries are never evicted; a failed fetch is
// never stored, and nothing is fetched while the lock is held.
#pragma once

#include <any>
#include <chrono>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"

namespace bv {

namespace cache_detail {
// The stored value when it is younger than `lifetime`.
std::optional<std::any> lookup(const std::string& key, std::chrono::steady_clock::duration lifetime);
void store(const std::string& key, std::any value);
}  // namespace cache_detail

// Returns the cached value of `key` while it is younger than `lifetime`, else
// calls fetch() (a callable returning Result<T>) and keeps what it returns.
// Two callers that miss at once both fetch; the later store wins. Each key
// must always hold values of one type.
template <class T, class Fetch>
Result<T> cached(const std::string& key, std::chrono::steady_clock::duration lifetime, Fetch&& fetch) {
    if (auto hit = cache_detail::lookup(key, lifetime)) return std::any_cast<T>(std::move(*hit));
    Result<T> fresh = std::forward<Fetch>(fetch)();
    if (fresh) cache_detail::store(key, *fresh);
    return fresh;
}

// Forgets every entry. Only tests call this, so that answers cached under
// fixed keys do not leak from one test into the next.
void clearCacheForTests();

}  // namespace bv
