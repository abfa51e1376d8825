// The check in front of every /api/ request: the Host header must name the
// loopback address by name or number (a web page elsewhere cannot rebind its
// own name to us), and the request must carry this run's token.
#pragma once

#include <string>
#include <string_view>

#include <httplib.h>

namespace bv {

// The host part of a Host header value ("localhost:8080" -> "localhost",
// "[::1]:80" -> "::1"). A value without a port, or one that is not host:port,
// gives "".
std::string hostPart(std::string_view hostHeader);

// Compares in time that depends only on the lengths, not on where the texts
// differ. Texts of different lengths differ.
bool sameToken(std::string_view a, std::string_view b);

// Where the token may come from. Only a request the browser makes by itself
// (an EventSource cannot set headers) may carry it in the query parameter
// `t`; everywhere else a token in the address would be a token in history,
// logs and process lists for nothing.
enum class TokenPlace { header, headerOrQuery };

// True when the request may pass. Otherwise the refusal is already written:
// 403 "forbidden" (plain text) for a foreign Host, checked first; 401 with the
// error body for a missing or wrong token. The token is taken from the
// X-Token header, else (headerOrQuery) from the query parameter `t`.
bool admitRequest(const httplib::Request& req, httplib::Response& res, std::string_view token,
                  TokenPlace place);

// The Host check alone (403 "forbidden" written when it fails), for the few
// requests that come before the page has its token.
bool admitHost(const httplib::Request& req, httplib::Response& res);

}  // namespace bv
