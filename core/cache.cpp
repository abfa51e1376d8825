/*
 * Backs cached() in core/cache.h with one process-wide map from key to its store time and
 * type-erased value, guarded by one mutex: lookup only reads, store overwrites, and
 * clearCacheForTests empties it.
 */
#include "core/cache.h"

#include <map>
#include <mutex>

namespace bv::cache_detail {
namespace {

using Clock = std::chrono::steady_clock;

struct Entry {
    Clock::time_point t;
    std::any v;
};

std::mutex& cacheMutex() {
    static std::mutex mu;
    return mu;
}
std::map<std::string, Entry>& entries() {
    static std::map<std::string, Entry> map;
    return map;
}

}  // namespace

std::optional<std::any> lookup(const std::string& key, Clock::duration lifetime) {
    std::lock_guard lock(cacheMutex());
    auto it = entries().find(key);
    // An entry exactly `lifetime` old already counts as expired, so a lifetime of zero never hits.
    if (it == entries().end() || Clock::now() - it->second.t >= lifetime) return std::nullopt;
    return it->second.v;
}

void store(const std::string& key, std::any value) {
    // The timestamp is taken before locking, so time spent waiting for the lock does not make the
    // entry look younger.
    const auto now = Clock::now();
    std::lock_guard lock(cacheMutex());
    entries()[key] = Entry{now, std::move(value)};
}

}  // namespace bv::cache_detail

namespace bv {

void clearCacheForTests() {
    std::lock_guard lock(cache_detail::cacheMutex());
    cache_detail::entries().clear();
}

}  // namespace bv
