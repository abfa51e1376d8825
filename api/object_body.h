// Request bodies that must be a JSON object.
#pragma once

#include "api/writers.h"

namespace bv {

// readBody, refusing a body whose JSON value is not an object.
inline Result<nlohmann::json> readObjectBody(const httplib::Request& req) {
    auto body = readBody(req);
    if (body && !body->is_object()) return fail(badRequest("JSON 객체가 필요합니다"));
    return body;
}

// The string at the key of a body object, or "" when it is missing or not a string.
inline std::string bodyText(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// True only when the key holds the boolean true.
inline bool bodyFlag(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace bv
