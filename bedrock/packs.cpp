// Reading pack manifests: lenient JSON, versions, names and types.
#include <charconv>

#include "bedrock/packs.h"
#include "core/text.h"

namespace bv {

using ojson = nlohmann::ordered_json;
using json = nlohmann::json;

// ordered_json keeps this key order in the answer. The version goes out as an array of three
// numbers.
ojson toJson(const BedrockPack& pack) {
    return ojson{{"uuid", pack.uuid},
                 {"version", pack.version},
                 {"name", pack.name},
                 {"description", pack.description},
                 {"type", pack.type},
                 {"folder", pack.folder},
                 {"enabled", pack.enabled},
                 {"size", pack.size}};
}

namespace {

// Copies a JSON string starting at in[i] (the opening quote) to out, a
// backslash and the character after it as a pair; answers where it ended.
size_t copyString(std::string_view in, size_t i, std::string& out) {
    // The opening quote is copied first. Escape pairs are copied whole, so an escaped quote does
    // not end the string. A string cut short runs to the end of the input.
    out += in[i++];
    while (i < in.size()) {
        if (in[i] == '\\' && i + 1 < in.size()) {
            out.append(in.substr(i, 2));
            i += 2;
            continue;
        }
        out += in[i];
        if (in[i++] == '"') break;
    }
    return i;
}

std::string withoutComments(std::string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size();) {
        // Strings are copied first, so a // inside a value such as an address is not taken for a
        // comment.
        if (in[i] == '"') {
            i = copyString(in, i, out);
        } else if (in.substr(i, 2) == "//") {
            const size_t end = in.find('\n', i);
            i = end == std::string_view::npos ? in.size() : end;
        } else if (in.substr(i, 2) == "/*") {
            const size_t end = in.find("*/", i + 2);
            i = end == std::string_view::npos ? in.size() : end + 2;
        } else {
            out += in[i++];
        }
    }
    return out;
}

}  // namespace

// Comments go first, so that a comma followed by a comment and then "}" is
// found trailing as well.
std::string looseJSON(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) bytes.remove_prefix(3);
    const std::string in = withoutComments(bytes);
    std::string out;
    out.reserve(in.size());
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    for (size_t i = 0; i < in.size();) {
        if (in[i] == '"') {
            i = copyString(in, i, out);
            continue;
        }
        // A comma is dropped when only whitespace separates it from } or ], so [1, 2,\n] becomes
        // [1, 2\n].
        if (in[i] == ',') {
            size_t next = i + 1;
            while (next < in.size() && blank(in[next])) ++next;
            if (next < in.size() && (in[next] == '}' || in[next] == ']')) {
                ++i;
                continue;
            }
        }
        out += in[i++];
    }
    return out;
}

namespace {

// After trimming and one leading +, the whole text must be an integer. Anything else, such as 2a
// or an overflowing value, gives 0.
int leadingInt(std::string_view text) {
    text = trimSpace(text);
    if (text.starts_with('+')) text.remove_prefix(1);
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

std::string textAt(const json& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::array<int, 3> parseBEVersion(const json& raw) {
    std::array<int, 3> out{0, 0, 0};
    // An array counts only when every element is an integer: [1, 2] gives 1.2.0 and [1, 2, 3, 4]
    // gives 1.2.3. An empty array, like any other non-string value, gives 1.0.0.
    if (raw.is_array() && !raw.empty() &&
        std::all_of(raw.begin(), raw.end(), [](const json& v) { return v.is_number_integer(); })) {
        for (size_t i = 0; i < 3 && i < raw.size(); ++i) out[i] = static_cast<int>(raw[i].get<int64_t>());
        return out;
    }
    if (!raw.is_string()) return {1, 0, 0};
    std::string_view text = raw.get_ref<const std::string&>();
    // Everything from the first - is cut, so 1.2.3-beta reads as 1.2.3.
    text = text.substr(0, text.find('-'));
    for (int part = 0; part < 3; ++part) {
        const size_t dot = part < 2 ? text.find('.') : std::string_view::npos;
        out[part] = leadingInt(text.substr(0, dot));
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return out;
}

Result<std::string> parseBEManifest(std::string_view bytes, BedrockPack& pack) {
    // The parse runs without exceptions, and a discarded value marks bad JSON.
    json manifest = json::parse(looseJSON(bytes), nullptr, false);
    if (manifest.is_discarded() || !manifest.is_object()) return fail("manifest.json을 읽을 수 없습니다");
    const json header = manifest.contains("header") ? manifest["header"] : json();
    const std::string uuid = lowerAscii(trimSpace(textAt(header, "uuid")));
    // Together with the next check, this needs at least 8 characters, only lower-case letters,
    // digits and dashes, and at least 8 characters that are not dashes. For example, a-b-c-d-e is
    // refused.
    if (uuid.size() <= 7) return fail("manifest.json에 uuid가 없습니다");
    // The uuid names the pack's folder, so only what a uuid is made of gets in.
    if (uuid.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-") != std::string::npos ||
        std::count(uuid.begin(), uuid.end(), '-') + 8 > static_cast<std::ptrdiff_t>(uuid.size()))
        return fail("manifest.json의 uuid가 올바르지 않습니다");
    pack.uuid = uuid;
    // A missing or non-object header gives an empty value, which parseBEVersion turns into 1.0.0.
    pack.version = parseBEVersion(header.is_object() && header.contains("version") ? header["version"] : json());
    pack.name = stripFormatting(textAt(header, "name"));
    pack.description = stripFormatting(textAt(header, "description"));
    pack.enabled = true;
    std::string unknown;
    const json modules = manifest.contains("modules") ? manifest["modules"] : json();
    if (modules.is_array())
        for (const auto& module : modules) {
            const std::string type = lowerAscii(textAt(module, "type"));
            // resources always sets resource, while the behavior types only fill an empty type. A
            // pack with both kinds of module is therefore resource in either order.
            if (type == "resources") pack.type = "resource";
            else if (type == "data" || type == "script" || type == "javascript" || type == "client_data") {
                if (pack.type.empty()) pack.type = "behavior";
            } else unknown = type;
        }
    return unknown;
}

bool isBEArchive(std::string_view name) {
    const std::string lower = lowerAscii(name);
    return lower.ends_with(".mcpack") || lower.ends_with(".mcaddon") || lower.ends_with(".zip");
}

std::string bePackFolderName(const BedrockPack& pack) {
    std::string name;
    bool inRun = false;
    for (const char c : pack.name) {
        // ASCII letters, digits, _ and - are kept, and each run of other bytes becomes one -, so
        // My Pack! gives My-Pack- before trimming.
        const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
        if (keep) name += c;
        else if (!inRun) name += '-';
        inRun = !keep;
    }
    const size_t first = name.find_first_not_of('-');
    // Dashes at both ends are trimmed, and the name is cut to 32 characters. A name with no kept
    // characters becomes pack.
    name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of('-') - first + 1);
    if (name.size() > 32) name.resize(32);
    if (name.empty()) name = "pack";
    std::string id;
    for (const char c : pack.uuid)
        if (c != '-' && id.size() < 8) id += c;
    return name + "-" + id;
}

}  // namespace bv
