/*
 * Turns a Modrinth modpack into a new server. Search and version listing query Modrinth's API and
 * keep only packs and versions whose loaders a server can run. createFromModrinthPack picks a
 * version's .mrpack through mrpackFileOf, downloads it into the cache and hands it to
 * createFromMrpack. That function reads the pack's index to choose the server type and the game
 * and loader versions, and fills a creation request. createServer then calls placePack, which
 * moves the pack into the new folder, where the installation later applies it.
 */
#include "provision/modpack_create.h"

#include <algorithm>
#include <iterator>
#include <system_error>

#include <fmt/format.h>

#include "core/download.h"
#include "core/http_client.h"
#include "core/random.h"
#include "core/text.h"
#include "core/url.h"
#include "provision/create.h"
#include "provision/modpack.h"

namespace bv {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Server names, given or taken from the pack title, are cut to this many characters, counted by
// firstChars as UTF-8 code points rather than bytes.
constexpr size_t kNameChars = 40;
// modpackVersions stops after collecting this many runnable versions, however many entries
// Modrinth returned.
constexpr size_t kMaxVersions = 60;
// Modpacks need more memory than a plain server: less than this is taken
// for an unset field and replaced.
constexpr int kMinPackRam = 2048;
// The memory given instead, in the same unit as maxRam.
constexpr int kPackRam = 6144;

// The first `n` characters of UTF-8 text.
std::string firstChars(std::string_view text, size_t n) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) never start a character, so `seen` counts only lead bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Reaching lead byte number n+1 at index i means the bytes before i hold exactly n
        // characters. Example: "한글abc" with n=2 has lead bytes at 0, 3 and 6; at i=6, seen is
        // already 2, so the first 6 bytes, "한글", are returned.
        if (seen++ == n) return std::string(text.substr(0, i));
    }
    // Text of n characters or fewer comes back whole.
    return std::string(text);
}

// Moves the pack into the new server folder: a rename, or a copy when the
// pack lies on another file system.
Status placePack(const fs::path& pack, const fs::path& folder) {
    const fs::path target = folder / kPendingModpack;
    std::error_code ec;
    // Any rename failure, not only one across file systems, falls through to a copy.
    fs::rename(pack, target, ec);
    if (!ec) return {};
    // Overwrites a pending pack already left in the folder.
    fs::copy_file(pack, target, fs::copy_options::overwrite_existing, ec);
    if (ec)
        return fail(Error(fmt::format("모드팩 파일을 서버 폴더로 옮기지 못했습니다 ({}). 디스크에 빈 공간이 있는지, "
                                      "데이터 폴더에 쓸 수 있는지 확인해 주세요",
                                      ec.message()))
                        .tag(LocalFailure{}));
    // The source goes only after a successful copy, so the pack ends up in one place; a failure to
    // remove it is ignored.
    fs::remove(pack, ec);
    return {};
}

// The loaders a created server can run; both the search facets and the version listing are limited
// to these.
bool runnableLoader(const std::string& loader) {
    return loader == "fabric" || loader == "forge" || loader == "neoforge";
}

}  // namespace

Result<ordered_json> searchModpacks(std::string_view query, std::string_view sort, int offset,
                                    const SearchTranslator& translate) {
    // The outer list ANDs its inner lists and each inner list ORs its entries: modpacks that name
    // any of the three loaders.
    const json facets = {{"project_type:modpack"}, {"categories:fabric", "categories:forge", "categories:neoforge"}};
    const std::string original(trimSpace(query));
    std::string sent = original;
    SearchText translated;
    if (translate) {
        SearchText t = translate(original);
        // A translation counts only when the translator says how it was made; otherwise the
        // trimmed original is sent, and the answer's translated and via fields are empty strings.
        if (!t.via.empty()) {
            translated = std::move(t);
            sent = translated.query;
        }
    }
    std::string index = sort.empty() ? "relevance" : std::string(sort);
    // A blank query with relevance sorting is sent sorted by downloads; any other explicit sort is
    // kept.
    if (trimSpace(sent).empty() && index == "relevance") index = "downloads";
    const std::string url = fmt::format("{}/search?query={}&facets={}&limit=20&offset={}&index={}", modrinthApi(),
                                        urlEncode(sent), urlEncode(facets.dump()), offset, urlEncode(index));
    auto doc = getJSON(url);
    if (!doc) return fail(doc.error());
    if (!doc->is_object()) return fail(parseFailure(url, "검색 결과가 객체가 아닙니다"));
    ordered_json hits = ordered_json::array();
    for (const auto& h : mrArray(*doc, "hits"))
        if (h.is_object()) hits.push_back(toJSON(hitFromJSON(h)));
    return ordered_json{{"hits", std::move(hits)},  {"total", mrNumber(*doc, "total_hits")},
                        {"offset", offset},         {"original", original},
                        {"translated", translated.query}, {"via", translated.via}};
}

ordered_json toJSON(const modpackVersion& v) {
    return {{"id", v.id},       {"name", v.name}, {"versionNumber", v.versionNumber}, {"gameVersions", v.gameVersions},
            {"loaders", v.loaders}, {"type", v.type}, {"size", v.size}};
}

Result<std::vector<modpackVersion>> modpackVersions(std::string_view project) {
    const std::string url = fmt::format("{}/project/{}/version", modrinthApi(), urlEncode(project));
    auto doc = getJSON(url);
    if (!doc) return fail(doc.error());
    if (!doc->is_array()) return fail(parseFailure(url, "버전 목록이 배열이 아닙니다"));
    std::vector<modpackVersion> out;
    for (const auto& entry : *doc) {
        const mrVersion v = versionFromJSON(entry);
        std::vector<std::string> loaders;
        // Only loaders a server can run are kept; a version left with none of them, or without a
        // .mrpack file, is dropped.
        std::copy_if(v.loaders.begin(), v.loaders.end(), std::back_inserter(loaders), runnableLoader);
        const MrpackFileRef file = mrpackFileOf(v);
        if (loaders.empty() || !file.found) continue;
        out.push_back({v.id, v.name, v.versionNumber, v.gameVersions, std::move(loaders), v.versionType, file.size});
        if (out.size() == kMaxVersions) break;
    }
    return out;
}

MrpackFileRef mrpackFileOf(const mrVersion& version) {
    const mrFile* first = nullptr;
    const mrFile* primary = nullptr;
    for (const auto& f : version.files) {
        // The name is compared in lower case, so ".MRPACK" also matches.
        if (!lowerAscii(f.filename).ends_with(".mrpack")) continue;
        if (!first) first = &f;
        if (f.primary) primary = &f;
    }
    // The primary .mrpack wins, else the first one listed; with none, the result has found ==
    // false.
    const mrFile* chosen = primary ? primary : first;
    if (!chosen) return {};
    const auto sha1 = chosen->hashes.find("sha1");
    // A missing sha1 becomes an empty string, which the download treats as no hash to check.
    return {chosen->url, sha1 == chosen->hashes.end() ? std::string() : sha1->second, chosen->size, true};
}

Result<std::shared_ptr<Server>> createFromMrpack(ServerRegistrar& registry, std::string_view name,
                                                 const fs::path& pack, int maxRam, bool eula, ModpackRef ref) {
    auto index = readMrpack(pack);
    if (!index) return fail(index.error());
    auto kind = mrpackServerType(*index);
    if (!kind) return fail(kind.error());
    // Empty origin fields are filled from the index. An upload, with an empty ref, gets its title
    // and version there, and "모드팩" when the index has no name.
    if (ref.title.empty()) ref.title = index->name.empty() ? "모드팩" : index->name;
    if (ref.version.empty()) ref.version = index->versionId;
    const std::string given(trimSpace(name));

    CreateRequest request;
    request.name = firstChars(given.empty() ? ref.title : given, kNameChars);
    request.type = kind->type;
    request.mcVersion = kind->mcVersion;
    request.loaderVersion = kind->loaderVersion;
    // Any value under kMinPackRam, including 0 from a missing or unreadable field, becomes
    // kPackRam: 1024 becomes 6144, while 4096 stays.
    request.maxRam = maxRam < kMinPackRam ? kPackRam : maxRam;
    request.eula = eula;
    request.modpack = std::move(ref);
    // createServer calls this with the new folder; placing the pack under kPendingModpack is what
    // lets applyModpack find it during installation.
    request.prepare = [pack](const fs::path& folder) { return placePack(pack, folder); };
    return createServer(registry, std::move(request));
}

Result<std::shared_ptr<Server>> createFromModrinthPack(ServerRegistrar& registry, const fs::path& dataDir,
                                                       std::string_view name, std::string_view versionId, int maxRam,
                                                       bool eula) {
    // Refused before any network request is made.
    if (!eula) return fail("Minecraft EULA에 동의해야 서버를 만들 수 있습니다");
    auto version = fetchVersion(versionId);
    if (!version) return fail(version.error());
    const MrpackFileRef file = mrpackFileOf(*version);
    // Only https pack URLs are downloaded.
    if (!file.found || !file.url.starts_with("https://")) return fail("이 버전에는 모드팩 파일(.mrpack)이 없습니다");

    ModpackRef ref;
    ref.projectId = version->projectId;
    // The id Modrinth returned is preferred; the requested one is used when it is empty.
    ref.versionId = version->id.empty() ? std::string(versionId) : version->id;
    ref.version = version->versionNumber;
    // Title and icon are best effort: a failed or non-object project answer leaves them empty, and
    // createFromMrpack falls back to the index's name.
    if (!version->projectId.empty())
        if (auto project = getJSON(modrinthApi() + "/project/" + urlEncode(version->projectId));
            project && project->is_object()) {
            ref.title = mrString(*project, "title");
            ref.icon = mrString(*project, "icon_url");
        }

    std::error_code ec;
    fs::create_directories(dataDir / "cache", ec);
    // A random name keeps concurrent creations apart in the shared cache folder.
    const fs::path pack = dataDir / "cache" / ("modpack-" + randomHex(4) + ".mrpack");
    const std::string expect = file.sha1.empty() ? std::string() : "sha1:" + file.sha1;
    if (auto got = downloadFileH(file.url, pack, expect); !got) return fail(wrap("모드팩을 받지 못했습니다: {}", got.error()));
    auto server = createFromMrpack(registry, name, pack, maxRam, true, std::move(ref));
    // On failure the download is removed; on success placePack has already moved it into the
    // server folder.
    if (!server) fs::remove(pack, ec);
    return server;
}

}  // namespace bv
