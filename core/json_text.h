// JSON as the local API writes it: compact, with `<`, `>` and `&` inside
// strings written as \u003c, \u003e and \u0026 so an answer can never be
// mistaken for markup by a browser. A json object has its keys sorted; an
// ordered_json object keeps the order it was built in.
#pragma once

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace bv {

// Strings with broken UTF-8 are written with U+FFFD in place of the bad bytes.
// indent < 0: compact; otherwise that many spaces per level.
std::string encodeJSON(const nlohmann::json& value, int indent = -1);
std::string encodeJSON(const nlohmann::ordered_json& value, int indent = -1);

// Like encodeJSON, but a value holding broken UTF-8 gives nullopt instead of
// a repaired text.
std::optional<std::string> encodeJSONStrict(const nlohmann::json& value, int indent = -1);
std::optional<std::string> encodeJSONStrict(const nlohmann::ordered_json& value, int indent = -1);

}  // namespace bv
