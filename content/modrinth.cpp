/*
 * Builds Modrinth search and version-list requests from a server's configuration and turns the
 * answers into JSON. searchModrinth derives facets from the add-on kind, the loaders and the game
 * version. It can swap a Hangul query for the translator's English one. It then marks hits already
 * present through installedProjects, which reads the add-on index under its mutex and checks the
 * disk. projectVersions uses loaderList and jsonQueryValue to filter a project's versions by
 * loader and game version. No state is kept between calls.
 */
#include "content/modrinth.h"

#include <mutex>

#include <fmt/format.h>
#include <re2/re2.h>

#include "content/addon_index.h"
#include "content/addon_kinds.h"
#include "content/datapacks.h"
#include "content/resource_pack.h"
#include "core/http_client.h"
#include "core/text.h"
#include "core/url.h"
#include "server/catalogue.h"
#include "server/server.h"

namespace bv {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

constexpr auto num = mrNumber;
constexpr auto arrayOf = mrArray;

}  // namespace

// Datapacks need no lookup. For mods, a "custom" server uses its own configured modLoader, and
// other types use their catalogue row's loader; an empty loader gives an empty list, which callers
// treat as unknown. Any other kind gets the row's plugin loaders as they are.
std::vector<std::string> loaderList(const Server& server, std::string_view kind) {
    if (kind == "datapacks") return {"datapack"};
    const ServerConfig c = server.config();
    const typeInfo& row = lookupType(c.type);
    if (kind == "mods") {
        const std::string loader = c.type == "custom" ? c.modLoader : row.modLoader;
        if (loader.empty()) return {};
        return {loader};
    }
    return row.pluginLoaders;
}

bool hasHangul(std::string_view text) {
    // Compiled on the first call and shared by later ones. It matches a single Hangul-script code
    // point anywhere in the text.
    static const RE2 hangul("\\p{Hangul}");
    return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), hangul);
}

// Example: {"fabric", "quilt"} becomes the JSON text ["fabric","quilt"], which is then URL-encoded
// for use after loaders= or game_versions=.
std::string jsonQueryValue(const std::vector<std::string>& values) { return urlEncode(json(values).dump()); }

// The folders where an installed project of `kind` may lie: its add-on
// folder, where a switched-off jar carries ".disabled"; for datapacks also
// the folder switched-off packs are moved to.
std::vector<fs::path> installedPlaces(const Server& server, std::string_view kind, const fs::path& dir) {
    std::vector<fs::path> places{dir};
    if (kind == "datapacks")
        if (auto dirs = datapackDirs(server)) places.push_back(dirs->disabled);
    return places;
}

std::set<std::string> installedProjects(const Server& server, std::string_view kind) {
    std::set<std::string> out;
    // A resource pack is a single server setting, so its recorded project ID is the only candidate
    // and no folder is scanned.
    if (kind == "resourcepack") {
        if (std::string project = resourcePack(server).projectId; !project.empty()) out.insert(std::move(project));
        return out;
    }
    auto dir = addonDir(server, kind);
    if (!dir) return out;
    AddonIndex index;
    {
        // The index is copied under addonIndexMutex, and the lock is released before the file
        // checks below.
        std::lock_guard lock(addonIndexMutex());
        index = loadIndex(server);
    }
    const auto places = installedPlaces(server, kind, *dir);
    // A filesystem error makes exists report false, so an unreadable file counts as not installed.
    std::error_code ec;
    for (const auto& [file, entry] : index) {
        // Entries of other kinds, or without a project ID, are ignored. A project counts once its
        // file is found in any place, either as is or with ".disabled".
        if (entry.kind != kind || entry.projectId.empty()) continue;
        for (const auto& place : places)
            if (fs::exists(place / file, ec) || fs::exists(place / (file + ".disabled"), ec)) out.insert(entry.projectId);
    }
    return out;
}

Result<ordered_json> searchModrinth(Server& server, const SearchRequest& request, const QueryTranslator& translate) {
    const ServerConfig c = server.config();
    // Modrinth combines the outer lists with AND and the items within one list with OR. Example:
    // mods on a fabric 1.20.1 server give
    // [["categories:fabric"],["versions:1.20.1"],["project_type:mod"],["server_side:required","server_side:optional"]].
    std::vector<std::vector<std::string>> facets;
    if (request.kind == "resourcepack") {
        if (server.isBedrock()) return fail("베드락 서버는 애드온 탭에서 리소스 팩을 넣습니다");
        facets.push_back({"project_type:resourcepack"});
    } else {
        // Only checks that the kind has a folder on this server, so an unsupported kind fails
        // before any request is made.
        if (auto dir = addonDir(server, request.kind); !dir) return fail(dir.error());
        const auto loaders = loaderList(server, request.kind);
        if (loaders.empty()) return fail("이 서버의 모드로더를 알 수 없어 검색할 수 없습니다");
        std::vector<std::string> group;
        for (const auto& l : loaders) group.push_back("categories:" + l);
        facets.push_back(std::move(group));
    }
    if (request.versionOnly && !c.mcVersion.empty()) facets.push_back({"versions:" + c.mcVersion});
    if (request.kind == "mods") {
        facets.push_back({"project_type:mod"});
        facets.push_back({"server_side:required", "server_side:optional"});
    }

    const std::string original(trimSpace(request.query));
    std::string sent = original;
    TranslatedQuery translated;
    // The translator runs only on text containing Hangul. A result with an empty `via` is dropped,
    // so the original text is sent and the answer's translated and via fields stay empty.
    if (hasHangul(original) && translate) {
        TranslatedQuery t = translate(original);
        if (!t.via.empty()) {
            translated = std::move(t);
            sent = translated.query;
        }
    }
    std::string sort = request.sort.empty() ? "relevance" : request.sort;
    // An empty query ranked by relevance is switched to a download ranking; an explicit other sort
    // is kept.
    if (trimSpace(sent).empty() && sort == "relevance") sort = "downloads";

    // Pages hold at most 20 hits. The offset is passed through as given.
    const std::string url = fmt::format("{}/search?facets={}&index={}&limit=20&offset={}&query={}", modrinthApi(),
                                        urlEncode(json(facets).dump()), urlEncode(sort), request.offset, urlEncode(sent));
    auto doc = getJSON(url);
    if (!doc) return fail(doc.error());

    // Read after the search, so the installed flags reflect the folder at answer time. Hits that
    // are not objects are dropped.
    const std::set<std::string> installed = installedProjects(server, request.kind);
    ordered_json hits = ordered_json::array();
    for (const auto& h : arrayOf(*doc, "hits")) {
        if (!h.is_object()) continue;
        mrHit hit = hitFromJSON(h);
        hit.installed = installed.contains(hit.projectId);
        hits.push_back(toJSON(hit));
    }
    return ordered_json{{"hits", std::move(hits)},   {"total", num(*doc, "total_hits")},
                        {"offset", num(*doc, "offset")}, {"original", original},
                        {"translated", translated.query}, {"via", translated.via}};
}

Result<std::vector<mrVersion>> projectVersions(std::string_view projectId, const std::vector<std::string>& loaders,
                                               std::string_view gameVersion) {
    // Example: project abc, loaders {"paper"} and game version 1.20.4 give
    // …/project/abc/version?game_versions=<encoded ["1.20.4"]>&loaders=<encoded ["paper"]>. An
    // empty game version leaves that parameter out.
    std::string url = fmt::format("{}/project/{}/version?", modrinthApi(), urlEncode(projectId));
    if (!gameVersion.empty()) url += "game_versions=" + jsonQueryValue({std::string(gameVersion)}) + "&";
    url += "loaders=" + jsonQueryValue(loaders);
    auto doc = getJSON(url);
    if (!doc) return fail(doc.error());
    // A non-array answer is reported as a parse failure naming the URL. Each element is converted
    // with versionFromJSON without further checks.
    if (!doc->is_array()) return fail(parseFailure(url, "버전 목록이 배열이 아닙니다"));
    std::vector<mrVersion> out;
    for (const auto& v : *doc) out.push_back(versionFromJSON(v));
    return out;
}

}  // namespace bv
