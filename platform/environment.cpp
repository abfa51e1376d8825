/*
 * Looks up and sets "name=value" entries of an Environment, matching names through
 * detail::valueOffset.
 */
#include "platform/platform.h"
#include "platform/shared_parts.h"

namespace bv::platform {

std::optional<std::string> findVariable(const Environment& env, std::string_view name) {
    for (const auto& entry : env)
        if (const auto offset = detail::valueOffset(entry, name)) return entry.substr(*offset);
    return std::nullopt;
}

// Only the first matching entry is replaced, in its place; the entry is appended only when none
// matches.
void setVariable(Environment& env, std::string_view name, std::string_view value) {
    std::string entry = std::string(name) + "=" + std::string(value);
    for (auto& existing : env)
        if (detail::valueOffset(existing, name)) {
            existing = std::move(entry);
            return;
        }
    env.push_back(std::move(entry));
}

}  // namespace bv::platform
