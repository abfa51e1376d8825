// Paper (the Fill API) and Purpur: game versions, and Paper's builds.
#include <algorithm>
#include <cctype>
#include <functional>

#include <fmt/format.h>

#include "core/cache.h"
#include "core/settings.h"
#include "core/url.h"
#include "provision/versions_common.h"

namespace bv {

using nlohmann::json;
using namespace versions_detail;

namespace {

// Keeps only the versions isPlainRelease accepts and turns each into a stable option. The list is
// then sorted newest first, so the input order does not matter.
std::vector<VersionOption> plainReleasesNewestFirst(const std::vector<std::string>& versions) {
    std::vector<VersionOption> out;
    for (const auto& v : versions)
        if (isPlainRelease(v)) out.push_back(stableOption(v));
    sortNewestFirst(out);
    return out;
}

// Paper's "versions" is an object from group names to arrays of version strings. The groups are
// merged into one list, and the later sort makes the std::map's key order irrelevant. A version
// listed under two groups would appear twice.
std::vector<VersionOption> parsePaperProject(const json& doc) {
    std::vector<std::string> all;
    const auto groups = doc.at("versions").get<std::map<std::string, std::vector<std::string>>>();
    for (const auto& [group, versions] : groups) all.insert(all.end(), versions.begin(), versions.end());
    return plainReleasesNewestFirst(all);
}

// Purpur's "versions" is a flat array, so it goes straight to the filter and sort.
std::vector<VersionOption> parsePurpurProject(const json& doc) {
    return plainReleasesNewestFirst(doc.at("versions").get<std::vector<std::string>>());
}

// "id" is read with at(), so a build without an integer id throws and fails the whole parse.
// Downloads are keyed by their JSON object key. A download's checksums are taken only when they
// form an object of strings; otherwise they stay empty.
fillBuild parseBuild(const json& b) {
    fillBuild build;
    build.id = b.at("id").get<int>();
    build.channel = textField(b, "channel");
    if (auto downloads = b.find("downloads"); downloads != b.end() && downloads->is_object()) {
        for (const auto& [name, d] : downloads->items()) {
            fillDownload download{textField(d, "name"), textField(d, "url"), {}};
            if (auto sums = d.find("checksums"); sums != d.end() && sums->is_object())
                download.checksums = sums->get<std::map<std::string, std::string>>();
            build.downloads.emplace(name, std::move(download));
        }
    }
    return build;
}

// The builds document must be a JSON array; each element is parsed on its own.
std::vector<fillBuild> parseBuilds(const json& doc) {
    std::vector<fillBuild> builds;
    for (const auto& b : doc.get<std::vector<json>>()) builds.push_back(parseBuild(b));
    return builds;
}

// Case-insensitive match on the exact word: only the channel's characters are upper-cased, because
// the literal is already upper case. Lengths must match, so "stable" and "Stable" match but
// "stable " does not.
bool isStableChannel(std::string_view channel) {
    return std::ranges::equal(channel, std::string_view("STABLE"),
                              [](char a, char b) { return std::toupper(static_cast<unsigned char>(a)) == b; });
}

}  // namespace

Result<std::vector<VersionOption>> paperVersions() {
    return cached<std::vector<VersionOption>>("paper-versions", 20min, [] {
        return fetchParsed<std::vector<VersionOption>>(setting(Setting::PaperApiUrl) + "/v3/projects/paper",
                                                       parsePaperProject);
    });
}

// Not cached: every call asks the API for the current builds of the URL-encoded version.
Result<fillBuild> paperBuild(const std::string& version) {
    const std::string url =
        setting(Setting::PaperApiUrl) + "/v3/projects/paper/versions/" + urlEncode(version) + "/builds";
    auto builds = fetchParsed<std::vector<fillBuild>>(url, parseBuilds);
    if (!builds) return std::unexpected(builds.error());
    if (builds->empty()) return fail(fmt::format("Paper {} 빌드가 아직 없습니다", version));
    // Sorting by id in descending order puts the newest build first. The stable sort keeps the API
    // order for equal ids.
    std::ranges::stable_sort(*builds, std::greater<>{}, &fillBuild::id);
    // Picks the newest STABLE build, or the newest build of any channel when none is stable. For
    // example, with builds 10 (ALPHA) and 9 (STABLE), build 9 is chosen; with only BETA builds,
    // the highest id is chosen.
    auto stable = std::ranges::find_if(*builds, [](const fillBuild& b) { return isStableChannel(b.channel); });
    return stable != builds->end() ? *stable : builds->front();
}

Result<std::vector<VersionOption>> purpurVersions() {
    return cached<std::vector<VersionOption>>("purpur-versions", 20min, [] {
        return fetchParsed<std::vector<VersionOption>>(setting(Setting::PurpurApiUrl) + "/v2/purpur",
                                                       parsePurpurProject);
    });
}

// Not cached; asks for the latest Purpur build of the version each time.
Result<purpurBuild> purpurLatest(const std::string& version) {
    const std::string url = setting(Setting::PurpurApiUrl) + "/v2/purpur/" + urlEncode(version) + "/latest";
    return fetchParsed<purpurBuild>(url, [](const json& doc) {
        const json& build = doc.at("build");
        // "build" may arrive as a number or as a string, and a number is turned into its decimal
        // text. Any other JSON type makes get<std::string>() throw.
        purpurBuild out{build.is_number() ? std::to_string(build.get<long long>()) : build.get<std::string>(),
                        textField(doc, "md5")};
        // An empty build string is turned into a JSON type error. That is the same kind of
        // exception at() and get() raise for a malformed document, so it fails like one.
        if (out.build.empty()) throw json::type_error::create(302, "no build", &doc);
        return out;
    });
}

// Only composes the download URL, encoding both parts; no request is made.
std::string purpurDownloadUrl(const std::string& version, const std::string& build) {
    return setting(Setting::PurpurApiUrl) + "/v2/purpur/" + urlEncode(version) + "/" + urlEncode(build) + "/download";
}

}  // namespace bv
