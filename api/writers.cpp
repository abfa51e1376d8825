/*
 * Shared helpers for answers and bodies. Success answers go through encodeJSON and
 * writeEncodedJSON, which sets status 200, no-store and a trailing line feed, while errors go
 * through writeErr with a status taken from httpStatusFor. On the reading side, receiveBody drains
 * a ContentReader into a capped string, and readBody checks the Content-Type and size of req.body
 * before parsing its first JSON value.
 */
#include "api/writers.h"

#include <algorithm>
#include <cctype>
#include <spanstream>
#include <string_view>

#include "core/json_text.h"

namespace bv {

namespace {

constexpr const char* kJsonType = "application/json; charset=utf-8";

template <class Json>
void writeAnyJSON(httplib::Response& res, const Json& value) {
    writeEncodedJSON(res, encodeJSON(value));
}

// nlohmann prefixes its messages with "[json.exception.parse_error.101] ";
// the user has no use for that part.
std::string decoderMessage(std::string_view what) {
    // A message without the closing "] " is kept whole.
    if (what.starts_with("[json.exception.")) {
        std::size_t end = what.find("] ");
        if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
}

// "application/json", any letter case, optionally followed by parameters.
bool saysJson(std::string_view type) {
    constexpr std::string_view kJson = "application/json";
    // "Application/JSON; charset=utf-8" passes because letters are compared lower-cased;
    // "application/json-seq" fails because the first non-blank character after the prefix is '-'
    // rather than ';'.
    if (type.size() < kJson.size()) return false;
    for (std::size_t i = 0; i < kJson.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(type[i])) != kJson[i]) return false;
    type.remove_prefix(kJson.size());
    std::size_t rest = type.find_first_not_of(" \t");
    return rest == std::string_view::npos || type[rest] == ';';
}

}  // namespace

void writeEncodedJSON(httplib::Response& res, std::string text) {
    res.status = 200;
    res.set_header("Cache-Control", "no-store");
    text += '\n';
    res.set_content(std::move(text), kJsonType);
}

void writeJSON(httplib::Response& res, const nlohmann::json& value) { writeAnyJSON(res, value); }
void writeJSON(httplib::Response& res, const nlohmann::ordered_json& value) { writeAnyJSON(res, value); }

int httpStatusFor(const Error& error) {
    // The checks run in this order, so an error carrying several kinds gets the first listed: one
    // tagged both NotFound and BadRequest answers 404.
    if (has<Unauthorized>(error)) return 401;
    if (has<NotFound>(error)) return 404;
    if (has<NotBuilt>(error)) return 501;
    if (has<BadRequest>(error)) return 400;
    if (has<LocalFailure>(error)) return 500;
    if (has<Upstream>(error) || has<HttpStatus>(error) || has<Timeout>(error)) return 502;
    return 400;
}

void writeErr(httplib::Response& res, const Error& error) {
    nlohmann::ordered_json body = {{"error", error.message()}};
    if (has<NoVersion>(error)) body["noVersion"] = true;
    if (has<ServerRunning>(error)) body["serverRunning"] = true;
    res.status = httpStatusFor(error);
    std::string text = encodeJSON(body);
    text += '\n';
    res.set_content(std::move(text), kJsonType);
}

nlohmann::json ok() { return {{"ok", true}}; }

void receiveBody(const httplib::Request& req, const httplib::ContentReader& reader, std::string& out,
                 std::size_t keep) {
    auto keepSome = [&out, keep](const char* data, size_t size) {
        // Appends only until out holds keep bytes but always returns true so the rest is still
        // consumed: with keep 5 and chunks of 3 and 4 bytes, it stores 3 and then 2.
        if (out.size() < keep) out.append(data, std::min(size, keep - out.size()));
        return true;
    };
    // Both multipart receivers discard what they get, so nothing lands in out.
    if (req.is_multipart_form_data())
        reader([](const httplib::MultipartFormData&) { return true; },
               [](const char*, size_t) { return true; });
    else
        reader(keepSome);
}

Result<nlohmann::json> readBody(const httplib::Request& req) {
    // A page elsewhere may post plain text or a form here without asking
    // first; a JSON body it cannot send without the browser asking us.
    if (!saysJson(req.get_header_value("Content-Type")))
        return fail(badRequest("본문은 JSON이어야 합니다 (Content-Type: application/json)"));
    // dispatch keeps at most one byte past the limit, which is enough for this test to see an
    // oversized body.
    if (req.body.size() > kMaxBodyBytes) return fail(badRequest("요청 본문이 너무 큽니다 (최대 4 MiB)"));
    // Reading from a stream stops after the first complete value, which is
    // what lets trailing text through.
    std::ispanstream in(std::span<const char>(req.body.data(), req.body.size()));
    nlohmann::json value;
    // Bad or empty input throws from the extraction and becomes a BadRequest carrying the trimmed
    // message.
    try {
        in >> value;
    } catch (const nlohmann::json::exception& e) {
        return fail(badRequest(decoderMessage(e.what())));
    }
    return value;
}

}  // namespace bv
