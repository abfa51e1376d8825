// Arclight builds, read from the assets of the project's GitHub releases.
#include <re2/re2.h>

#include "core/cache.h"
#include "core/settings.h"
#include "provision/versions_common.h"

namespace bv {

using nlohmann::json;
using namespace versions_detail;

namespace {

std::vector<ghRelease> parseReleases(const json& doc) {
    std::vector<ghRelease> releases;
    // The document must be a JSON array, and a non-string field fails in textField. These throws
    // become a parse failure in fetchParsed.
    for (const auto& r : doc.get<std::vector<json>>()) {
        ghRelease release{textField(r, "tag_name"), r.value("prerelease", false), r.value("draft", false), {}};
        // A release with no "assets" array is kept with an empty asset list.
        if (auto assets = r.find("assets"); assets != r.end() && assets->is_array())
            for (const auto& a : *assets)
                release.assets.push_back({textField(a, "name"), textField(a, "browser_download_url"),
                                          a.value("size", std::int64_t{0}), textField(a, "digest")});
        releases.push_back(std::move(release));
    }
    return releases;
}

Result<std::vector<ghRelease>> arclightReleases() {
    // One listing of up to 60 releases, cached for 30 minutes, serves all three loaders.
    return cached<std::vector<ghRelease>>("arclight-releases", 30min, [] {
        const std::string url = setting(Setting::GithubApiUrl) + "/repos/" + setting(Setting::ArclightOwner) +
                                "/Arclight/releases?per_page=60";
        return fetchParsed<std::vector<ghRelease>>(url, parseReleases);
    });
}

}  // namespace

Result<VersionGroups> arclightAll(std::string_view loader) {
    // An asset such as "arclight-forge-1.20.1-1.0.5.jar" gives loader "forge", game "1.20.1" and
    // build "1.0.5". Names that do not match are skipped.
    static const RE2 jar(R"(^arclight-(forge|neoforge|fabric)-(\d+(?:\.\d+)+)-(.+)\.jar$)");
    auto releases = arclightReleases();
    if (!releases) return std::unexpected(releases.error());
    VersionGroups groups;
    for (const auto& release : *releases) {
        if (release.draft) continue;
        for (const auto& asset : release.assets) {
            std::string assetLoader, game, build;
            if (!RE2::FullMatch(asset.name, jar, &assetLoader, &game, &build) || assetLoader != loader) continue;
            // Prereleases stay in the list but are marked unstable and tagged kTagPreRelease. The
            // label is the release tag, and the URL and digest travel along for installation.
            groups.byGame[game].push_back({build, release.tagName, !release.prerelease,
                                           release.prerelease ? kTagPreRelease : "", asset.browserDownloadUrl,
                                           asset.digest});
        }
    }
    for (auto& [game, builds] : groups.byGame) {
        // Every group holds at least one build, so front() is valid. If no build is stable, none
        // is recommended.
        stableFirst(builds);
        if (builds.front().stable) builds.front().tag = kTagRecommended;
    }
    // The game versions end up newest first, independent of the order of the releases.
    listGames(groups);
    return groups;
}

}  // namespace bv
