/*
 * Reads Modrinth API v2 JSON into the header's records and fetches one version by id. Every field
 * goes through the mr* key readers. Each reader falls back to an empty string, zero or an empty
 * array when a key is missing or of another type, so an odd document gives a partly empty record
 * instead of an exception. fetchVersion builds its URL from the ModrinthApiUrl setting, downloads
 * with getJSON and hands an object to versionFromJSON.
 */
#include "core/modrinth_records.h"

#include <fmt/format.h>

#include "core/http_client.h"
#include "core/settings.h"
#include "core/url.h"

namespace bv {

using nlohmann::json;
using nlohmann::ordered_json;

std::string mrString(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A floating value is converted by the library's numeric conversion, so 12.7 reads as 12.
int64_t mrNumber(const json& j, const char* key) {
    auto it = j.find(key);
    return it != j.end() && it->is_number() ? it->get<int64_t>() : 0;
}

std::vector<std::string> mrStrings(const json& j, const char* key) {
    std::vector<std::string> out;
    auto it = j.find(key);
    if (it == j.end() || !it->is_array()) return out;
    for (const auto& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

// The result is a reference, so the missing case needs a static empty array that outlives the
// call; iterating it yields nothing.
const json& mrArray(const json& j, const char* key) {
    static const json none = json::array();
    auto it = j.find(key);
    return it != j.end() && it->is_array() ? *it : none;
}

// installed is not read here and stays false.
mrHit hitFromJSON(const json& j) {
    mrHit h;
    h.projectId = mrString(j, "project_id");
    h.slug = mrString(j, "slug");
    h.title = mrString(j, "title");
    h.description = mrString(j, "description");
    h.iconUrl = mrString(j, "icon_url");
    h.downloads = mrNumber(j, "downloads");
    h.author = mrString(j, "author");
    h.categories = mrStrings(j, "display_categories");
    h.projectType = mrString(j, "project_type");
    return h;
}

// Uses the same Modrinth key names hitFromJSON reads, plus installed.
ordered_json toJSON(const mrHit& h) {
    return {{"project_id", h.projectId}, {"slug", h.slug},
            {"title", h.title},          {"description", h.description},
            {"icon_url", h.iconUrl},     {"downloads", h.downloads},
            {"author", h.author},        {"display_categories", h.categories},
            {"project_type", h.projectType}, {"installed", h.installed}};
}

mrVersion versionFromJSON(const json& j) {
    mrVersion v;
    if (!j.is_object()) return v;
    v.id = mrString(j, "id");
    v.projectId = mrString(j, "project_id");
    v.name = mrString(j, "name");
    v.versionNumber = mrString(j, "version_number");
    v.versionType = mrString(j, "version_type");
    v.gameVersions = mrStrings(j, "game_versions");
    v.loaders = mrStrings(j, "loaders");
    for (const auto& f : mrArray(j, "files")) {
        if (!f.is_object()) continue;
        auto primary = f.find("primary");
        // primary is true only for a boolean true; a missing, null or non-boolean value counts as
        // false.
        mrFile file{mrString(f, "url"), mrString(f, "filename"),
                    primary != f.end() && primary->is_boolean() && primary->get<bool>(), mrNumber(f, "size"), {}};
        // Only string digests are kept, keyed by the algorithm name as Modrinth gives it.
        if (auto h = f.find("hashes"); h != f.end() && h->is_object())
            for (const auto& [algo, hex] : h->items())
                if (hex.is_string()) file.hashes[algo] = hex.get<std::string>();
        v.files.push_back(std::move(file));
    }
    // Entries that are not objects are skipped; missing fields of a kept entry become empty
    // strings.
    for (const auto& d : mrArray(j, "dependencies"))
        if (d.is_object())
            v.dependencies.push_back(
                {mrString(d, "version_id"), mrString(d, "project_id"), mrString(d, "dependency_type")});
    return v;
}

std::string modrinthApi() { return setting(Setting::ModrinthApiUrl) + "/v2"; }

Result<mrVersion> fetchVersion(std::string_view versionId) {
    const std::string url = fmt::format("{}/version/{}", modrinthApi(), urlEncode(versionId));
    auto doc = getJSON(url);
    if (!doc) return fail(doc.error());
    // A well-formed answer that is an array or null fails with the URL here, instead of becoming
    // an empty version.
    if (!doc->is_object()) return fail(parseFailure(url, "버전 정보가 객체가 아닙니다"));
    return versionFromJSON(*doc);
}

}  // namespace bv
