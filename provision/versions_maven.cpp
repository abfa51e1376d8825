// Forge and NeoForge, whose builds are listed in Maven metadata files.
#include <algorithm>
#include <cctype>
#include <charconv>

#include <fmt/format.h>
#include <pugixml.hpp>

#include "core/cache.h"
#include "core/http_errors.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/version_compare.h"
#include "provision/versions_common.h"

namespace bv {

using nlohmann::json;
using namespace versions_detail;

namespace {

// These paths are appended to the configured repository base URLs.
constexpr const char* kForgeMetadata = "/net/minecraftforge/forge/maven-metadata.xml";
constexpr const char* kForgePromotions = "/net/minecraftforge/forge/promotions_slim.json";
constexpr const char* kNeoforgeMetadata = "/releases/net/neoforged/neoforge/maven-metadata.xml";

Result<std::vector<std::string>> parseMetadata(const std::string& url, const std::string& body) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(body.data(), body.size());
    // Only malformed XML fails. A document without the versioning/versions elements yields an
    // empty list.
    if (!parsed) return std::unexpected(parseFailure(url, parsed.description()));
    std::vector<std::string> versions;
    for (const auto& v : doc.document_element().child("versioning").child("versions").children("version"))
        versions.emplace_back(v.text().get());
    return versions;
}

// "1.20.1-recommended" -> "47.3.0"; empty when the file cannot be had, which
// only costs the badges.
std::map<std::string, std::string> forgePromotions() {
    std::map<std::string, std::string> promos;
    auto doc = getJSON(setting(Setting::ForgeFilesUrl) + kForgePromotions);
    // Any fetch failure, or a body that is not a JSON object, leaves the map empty, and the builds
    // then carry no badges.
    if (!doc || !doc->is_object()) return promos;
    auto it = doc->find("promos");
    if (it == doc->end() || !it->is_object()) return promos;
    for (const auto& [key, value] : it->items())
        if (value.is_string()) promos.emplace(key, value.get<std::string>());
    return promos;
}

bool promoted(const std::map<std::string, std::string>& promos, const std::string& key, std::string_view forge) {
    auto it = promos.find(key);
    // The value stored for a key such as "1.20.1-recommended" is compared with the Forge part of a
    // build id, not with the full id.
    return it != promos.end() && it->second == forge;
}

// The recommended build goes first even when newer builds exist.
void recommendedFirst(std::vector<VersionOption>& builds) {
    auto rec = std::find_if(builds.begin(), builds.end(), [](const VersionOption& o) { return o.tag == kTagRecommended; });
    // Rotate moves only the recommended build, and the rest keep their order: [a, b, rec, c]
    // becomes [rec, a, b, c].
    if (rec != builds.end()) std::rotate(builds.begin(), rec, rec + 1);
}

// Parsed as a number; a run of digits too long for the type still counts as large.
bool integerAbove(std::string_view text, long long limit) {
    // Only plain digits qualify, so "" and "2a" are false.
    if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // "26" is above 25, "25" is not, and a 30-digit run is above via result_out_of_range.
    return ec == std::errc::result_out_of_range || (ec == std::errc{} && value > limit);
}

std::vector<std::string_view> splitDots(std::string_view text) {
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t dot = text.find('.', start);
        // When no dot is left, dot - start wraps to a huge count, and substr takes the rest.
        // "21.1.77" gives three parts, and "" gives one empty part.
        parts.push_back(text.substr(start, dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

bool isNeoforgeRelease(std::string_view v) {
    for (const char* word : {"snapshot", "alpha", "pre", "rc"})
        if (v.find(word) != std::string_view::npos) return false;
    return true;
}

// Stable builds first, newest first within each kind; the first is the one
// to recommend, or the newest beta when there is no stable build.
void badgeNeoforge(std::vector<VersionOption>& builds) {
    std::stable_sort(builds.begin(), builds.end(), [](const VersionOption& a, const VersionOption& b) {
        if (a.stable != b.stable) return a.stable;
        return cmpVer(a.id, b.id) > 0;
    });
    if (builds.empty()) return;
    VersionOption& first = builds.front();
    if (first.stable) {
        // A stable first build gets kTagRecommended followed by its own tag. With an empty tag,
        // the trailing space is trimmed, leaving kTagRecommended alone.
        std::string tag = fmt::format("{} {}", kTagRecommended, first.tag);
        while (!tag.empty() && tag.back() == ' ') tag.pop_back();
        first.tag = std::move(tag);
    } else {
        // With no stable build, the first entry is the newest beta.
        first.tag = kTagLatestBeta;
    }
}

}  // namespace

Result<std::vector<std::string>> mavenVersions(const std::string& url) {
    // The URL is part of the cache key, so each repository's list is kept separately for 20
    // minutes.
    return cached<std::vector<std::string>>("maven-" + url, 20min, [&url]() -> Result<std::vector<std::string>> {
        auto body = getBytes(url);
        if (!body) return std::unexpected(body.error());
        return parseMetadata(url, *body);
    });
}

Result<std::string> mavenChecksum(const std::string& artifactUrl) {
    const std::string url = artifactUrl + ".sha1";
    auto body = getBytes(url);
    if (!body) {
        // A 404 means the repository keeps no checksum, and the result is an empty string. Any
        // other failure is wrapped in an error.
        if (const HttpStatus* st = find<HttpStatus>(body.error()); st && st->code == 404) return std::string();
        return fail(wrap("체크섬을 받아 오지 못했습니다: {}", body.error()));
    }
    // Some repositories follow the hex with the file name, as sha1sum writes it.
    const std::string_view text = trimSpace(*body);
    // "<hex>  forge.jar" keeps only the part before the first whitespace.
    const std::string_view hex = text.substr(0, text.find_first_of(" \t\r\n"));
    // A SHA-1 is exactly 40 hex digits; anything else fails as a parse failure of the .sha1 file.
    if (hex.size() != 40 || !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return fail(parseFailure(url, "no SHA-1"));
    return "sha1:" + std::string(hex);
}

std::string neoforgeMC(std::string_view version) {
    // Suffixes after "-" or "+" are dropped first, so "21.1.77-beta" becomes "21.1.77".
    version = version.substr(0, version.find_first_of("-+"));
    const std::vector<std::string_view> parts = splitDots(version);
    // Fewer than three parts, as in "21.1", give an empty result.
    if (parts.size() < 3) return {};
    if (integerAbove(parts[0], 25)) {
        if (parts.size() > 3 && parts[2] != "0") return fmt::format("{}.{}.{}", parts[0], parts[1], parts[2]);
        return fmt::format("{}.{}", parts[0], parts[1]);
    }
    // Older numbering adds the leading "1.": "20.4.80" gives "1.20.4", and "21.0.10" gives "1.21".
    if (parts[1] == "0") return fmt::format("1.{}", parts[0]);
    return fmt::format("1.{}.{}", parts[0], parts[1]);
}

Result<VersionGroups> forgeAll() {
    auto versions = mavenVersions(setting(Setting::ForgeMavenUrl) + kForgeMetadata);
    if (!versions) return std::unexpected(versions.error());
    const auto promos = forgePromotions();
    VersionGroups groups;
    for (const auto& full : *versions) {
        // A Forge id is the game version, a dash, then the Forge version, which may carry the game
        // version again at the end. Ids without a dash are skipped.
        const std::size_t dash = full.find('-');
        if (dash == std::string::npos) continue;
        const std::string game = full.substr(0, dash);
        // Game versions that are not plain releases, or are older than 1.12.2 by cmpVer, are
        // skipped.
        if (!isPlainRelease(game) || cmpVer(game, "1.12.2") < 0) continue;
        std::string_view forge = std::string_view(full).substr(dash + 1);
        // A trailing "-<game>" is stripped so that the Forge part matches the promotions file.
        if (forge.ends_with("-" + game)) forge.remove_suffix(game.size() + 1);
        VersionOption option = stableOption(full);
        // When recommended and latest name the same build, the recommended badge wins.
        if (promoted(promos, game + "-recommended", forge))
            option.tag = kTagRecommended;
        else if (promoted(promos, game + "-latest", forge))
            option.tag = kTagLatest;
        groups.byGame[game].push_back(std::move(option));
    }
    for (auto& [game, builds] : groups.byGame) {
        sortNewestFirst(builds);
        // Sorting comes first, so the recommended build moves to the front and every other build
        // stays newest first.
        recommendedFirst(builds);
    }
    listGames(groups);
    return groups;
}

Result<VersionGroups> neoforgeAll() {
    auto versions = mavenVersions(setting(Setting::NeoforgeMavenUrl) + kNeoforgeMetadata);
    if (!versions) return std::unexpected(versions.error());
    VersionGroups groups;
    for (const auto& v : *versions) {
        // Snapshots, alphas, pre-releases and release candidates are dropped before the game
        // version is worked out.
        if (!isNeoforgeRelease(v)) continue;
        const std::string game = neoforgeMC(v);
        // An empty or odd game version from neoforgeMC skips the build.
        if (!isPlainRelease(game)) continue;
        // "beta" anywhere in the id makes the build unstable and gives it the beta badge.
        const bool beta = v.find("beta") != std::string::npos;
        groups.byGame[game].push_back({v, "", !beta, beta ? kTagBeta : "", "", ""});
    }
    // Every group is non-empty and is sorted and badged by badgeNeoforge, then the games are
    // listed newest first.
    for (auto& [game, builds] : groups.byGame) badgeNeoforge(builds);
    listGames(groups);
    return groups;
}

}  // namespace bv
