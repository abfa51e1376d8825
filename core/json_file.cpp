/*
 * JSON values are written as two-space indented text through encodeJSON and writeFileAtomic, and
 * files are read by loading the whole text and parsing it. Each pair of public overloads forwards
 * to one template, so json and ordered_json behave the same.
 */
#include "core/json_file.h"


#include <fmt/format.h>

#include "core/json_text.h"
#include "core/paths.h"
#include "core/text_file.h"

namespace bv {

namespace {

template <class Json>
Status writeAny(const fs::path& path, const Json& value) {
    // Same escaping as the API's answers; broken UTF-8 becomes U+FFFD instead
    // of failing the whole save.
    return writeFileAtomic(path, encodeJSON(value, 2));
}

template <class Json>
Status readAny(const fs::path& path, Json& target) {
    Result<std::string> text = readWholeFile(path);
    // Read errors are passed on as they came, so a caller's error_code check still works.
    if (!text) return fail(std::move(text.error()));
    try {
        // The assignment runs only after parse returns, so a parse error leaves target as it was.
        target = Json::parse(*text);
    } catch (const nlohmann::json::exception& e) {
        // The message names the file's path and includes the parser's own description.
        return fail(fmt::format("JSON 형식이 잘못되었습니다 ({}): {}", pathText(path), e.what()));
    }
    return {};
}

}  // namespace

Status writeJSONFile(const fs::path& path, const nlohmann::json& value) { return writeAny(path, value); }
Status writeJSONFile(const fs::path& path, const nlohmann::ordered_json& value) {
    return writeAny(path, value);
}

Status readJSONFile(const fs::path& path, nlohmann::json& target) { return readAny(path, target); }
Status readJSONFile(const fs::path& path, nlohmann::ordered_json& target) { return readAny(path, target); }

}  // namespace bv
