/*
 * Splits URLs into scheme, host and rest, and percent-encodes query values; urlHost is parseUrl
 * with failure mapped to an empty string.
 */
#include "core/url.h"

#include <cctype>

#include <fmt/format.h>

namespace bv {
namespace {

bool validScheme(std::string_view s) {
    if (s.empty() || !std::isalpha(static_cast<unsigned char>(s[0]))) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    return true;
}

bool hasBlankOrControl(std::string_view s) {
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7f) return true;
    return false;
}

}  // namespace

std::optional<UrlParts> parseUrl(std::string_view url) {
    const size_t sep = url.find("://");
    // Any byte at or below 0x20, or DEL, anywhere in the URL rejects it before the scheme is
    // checked.
    if (sep == std::string_view::npos || hasBlankOrControl(url)) return std::nullopt;
    std::string_view scheme = url.substr(0, sep);
    if (!validScheme(scheme)) return std::nullopt;
    std::string_view after = url.substr(sep + 3);
    const size_t end = after.find_first_of("/?#");
    std::string_view authority = after.substr(0, end);
    if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
    UrlParts parts;
    for (char c : scheme) parts.scheme += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    parts.host = std::string(authority);
    if (end != std::string_view::npos) parts.rest = std::string(after.substr(end));
    return parts;
}

std::string urlHost(std::string_view url) {
    auto parts = parseUrl(url);
    return parts ? parts->host : std::string();
}

std::string urlEncode(std::string_view value) {
    std::string out;
    for (unsigned char c : value) {
        // Every byte outside the unreserved set becomes %XX in upper-case hex, so "a b/c" becomes
        // "a%20b%2Fc".
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~')
            out += static_cast<char>(c);
        else
            out += fmt::format("%{:02X}", c);
    }
    return out;
}

}  // namespace bv
