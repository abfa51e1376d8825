/*
 * Shared helpers for the version lists. VersionOption is converted to JSON without url or expect
 * and without an empty label or tag. A small check recognises plain release numbers. The remaining
 * helpers order options and build the games list of VersionGroups. All ordering uses stable
 * algorithms, so entries with equal keys keep the order the service gave.
 */
#include "provision/versions_common.h"

#include <algorithm>

#include <re2/re2.h>

#include "core/version_compare.h"

namespace bv {

nlohmann::ordered_json toJSON(const VersionOption& option) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["id"] = option.id;
    // Label and tag are left out when empty, so the client sees the key only when the value has
    // meaning.
    if (!option.label.empty()) out["label"] = option.label;
    out["stable"] = option.stable;
    if (!option.tag.empty()) out["tag"] = option.tag;
    return out;
}

nlohmann::ordered_json toJSON(const std::vector<VersionOption>& options) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& option : options) out.push_back(toJSON(option));
    return out;
}

bool isPlainRelease(std::string_view text) {
    // FullMatch accepts "1.21.4" and "26.1" but rejects "1", "1.21-pre1" and "".
    static const RE2 plain(R"(\d+(\.\d+)+)");
    return RE2::FullMatch(text, plain);
}

namespace versions_detail {

std::string textField(const nlohmann::json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    // A present value that is not a string throws here, and fetchParsed catches that as a parse
    // failure.
    return it->get<std::string>();
}

VersionOption stableOption(std::string id) {
    VersionOption option;
    option.id = std::move(id);
    option.stable = true;
    return option;
}

void sortNewestFirst(std::vector<VersionOption>& options) {
    std::stable_sort(options.begin(), options.end(),
                     [](const VersionOption& a, const VersionOption& b) { return cmpVer(a.id, b.id) > 0; });
}

void stableFirst(std::vector<VersionOption>& options) {
    std::stable_partition(options.begin(), options.end(), [](const VersionOption& o) { return o.stable; });
}

// The map orders its keys as text, for example "1.21" before "26.1". The sort below reverses them
// to newest first by cmpVer.
void listGames(VersionGroups& groups) {
    groups.games.clear();
    for (const auto& [game, builds] : groups.byGame) groups.games.push_back(game);
    std::stable_sort(groups.games.begin(), groups.games.end(),
                     [](const std::string& a, const std::string& b) { return cmpVer(a, b) > 0; });
}

std::vector<VersionOption> gameOptions(const VersionGroups& groups) {
    std::vector<VersionOption> out;
    // This keeps the order of `games`, so listGames must have run first.
    out.reserve(groups.games.size());
    for (const auto& game : groups.games) out.push_back(stableOption(game));
    return out;
}

}  // namespace versions_detail
}  // namespace bv
