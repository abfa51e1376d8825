// Just enough URL parsing to validate outgoing requests and to name the host
// in error messages.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace bv {

struct UrlParts {
    std::string scheme;  // lower case, e.g. "https"
    std::string host;    // host with its port when one is given, e.g. "127.0.0.1:8080"
    std::string rest;    // path, query and fragment ("" or starting with '/', '?' or '#')
};

// Parses "scheme://host[:port][/...]". No scheme, an empty host, blanks or
// control characters → nullopt.
std::optional<UrlParts> parseUrl(std::string_view url);

// Host of the URL, or "" when the URL does not parse or has none.
std::string urlHost(std::string_view url);

// Percent-encodes a query value (RFC 3986 unreserved characters kept).
std::string urlEncode(std::string_view value);

}  // namespace bv
