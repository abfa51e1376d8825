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

// True when the request may pass. Otherwise the refusal is already written:
// 403 "forbidden" (plain text) for a foreign Host, checked first; 401 with the
// error body for a missing or wrong token. The token is taken from the
// X-Token header, else from the query parameter `t` (an EventSource cannot
// set headers).
bool admitRequest(const httplib::Request& req, httplib::Response& res, std::string_view token);

}  // namespace bv
