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

}  // namespace bv
