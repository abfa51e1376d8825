#include "core/json_text.h"

#include <string_view>

namespace bv {

namespace {

// The three characters can only occur inside strings (keys included), so a
// pass over the finished text is exact.
std::string escapeMarkup(std::string text) {
    constexpr std::string_view special = "<>&";
    std::size_t at = text.find_first_of(special);
    // Text that holds none of the three characters is moved back out without building a new
    // string.
    if (at == std::string::npos) return text;
    std::string out;
    // Each replacement grows the text by five bytes, so the extra 16 covers three replacements
    // before the string has to grow.
    out.reserve(text.size() + 16);
    std::size_t from = 0;
    for (; at != std::string::npos; at = text.find_first_of(special, from)) {
        out.append(text, from, at - from);
        switch (text[at]) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            // Only '&' can reach the default case, because find_first_of matches just the three
            // characters.
            default: out += "\\u0026"; break;
        }
        from = at + 1;
    }
    out.append(text, from);
    return out;
}

template <class Json>
std::string encodeAny(const Json& value, int indent) {
    return escapeMarkup(value.dump(indent, ' ', false, Json::error_handler_t::replace));
}

template <class Json>
std::optional<std::string> encodeStrictAny(const Json& value, int indent) {
    try {
        return escapeMarkup(value.dump(indent, ' ', false, Json::error_handler_t::strict));
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::string encodeJSON(const nlohmann::json& value, int indent) { return encodeAny(value, indent); }
std::string encodeJSON(const nlohmann::ordered_json& value, int indent) { return encodeAny(value, indent); }

std::optional<std::string> encodeJSONStrict(const nlohmann::json& value, int indent) {
    return encodeStrictAny(value, indent);
}
std::optional<std::string> encodeJSONStrict(const nlohmann::ordered_json& value, int indent) {
    return encodeStrictAny(value, indent);
}

}  // namespace bv
