// Writing API answers and reading request bodies, the same way for every
// handler.
#pragma once

#include <cstddef>
#include <string>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

// Largest request body readBody accepts.
inline constexpr std::size_t kMaxBodyBytes = 4 * 1024 * 1024;

// Status 200, `Content-Type: application/json; charset=utf-8`,
// `Cache-Control: no-store`, the value's compact JSON (see core/json_text.h)
// and a line feed.
void writeJSON(httplib::Response& res, const nlohmann::json& value);
void writeJSON(httplib::Response& res, const nlohmann::ordered_json& value);
// An answer already encoded by encodeJSON (core/json_text.h), written as writeJSON would.
void writeEncodedJSON(httplib::Response& res, std::string text);

// The one place an error's kind (core/error.h) becomes the answer's status:
// 401 unauthorized, 404 not found, 501 not built, 400 bad request, 500 our
// own files failed, 502 an outside service failed; any other refusal is a
// 400 whose message says why.
int httpStatusFor(const Error& error);

// httpStatusFor(error) and {"error": message}, plus "noVersion": true and/or
// "serverRunning": true when the error or one it wraps is of that kind.
// JSON content type, no cache header.
void writeErr(httplib::Response& res, const Error& error);

// {"ok": true}, the usual answer of an action.
nlohmann::json ok();

// Reads a body cpp-httplib left unread, keeping its first `keep` bytes in
// `out` and dropping the rest, so the connection stays usable for the next
// request. A multipart body is read and dropped whole.
void receiveBody(const httplib::Request& req, const httplib::ContentReader& reader, std::string& out,
                 std::size_t keep);
inline void skipBody(const httplib::Request& req, const httplib::ContentReader& reader) {
    std::string none;
    receiveBody(req, reader, none, 0);
}

// The first JSON value of the body; anything after it is ignored. A request
// whose Content-Type is not application/json, an empty body, a body over
// kMaxBodyBytes or bad JSON fails as "잘못된 요청: <why>";
// handlers answer that with 400.
Result<nlohmann::json> readBody(const httplib::Request& req);

}  // namespace bv
