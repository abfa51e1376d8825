/*
 * Sets and reports a Java server's resource pack. A setter writes the resource-pack keys of
 * server.properties and, beside them, .rovo-resourcepack.json with the title, icon, project,
 * version and size. resourcePack reads both back and uses the second only while its url still
 * matches. setResourcePackURL turns share links into direct ones, downloads the file to a
 * temporary path, checks that it is a resource-pack zip within the size limit and records its
 * SHA-1. setResourcePackModrinth takes url, hash and size from Modrinth's version data without
 * downloading, and each setter refuses Bedrock servers.
 */
#include "content/resource_pack.h"

#include <mutex>

#include <fmt/format.h>
#include <re2/re2.h>

#include "content/datapacks.h"
#include "content/jar_metadata.h"
#include "content/modrinth_install.h"
#include "core/digest.h"
#include "core/download.h"
#include "core/http_client.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/text.h"
#include "core/url.h"
#include "server/server_host.h"

namespace bv {

namespace fs = std::filesystem;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

constexpr const char* kOriginFile = ".rovo-resourcepack.json";

fs::path originPath(const Server& server) { return server.dir() / kOriginFile; }

std::string stringAt(const json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// "[::1]:25565" gives "[::1]" and "Example.com:443" gives "Example.com". A '[' with no ']' gives
// an empty host, since npos + 1 wraps to 0.
std::string_view hostWithoutPort(std::string_view host) {
    if (host.starts_with('[')) return host.substr(0, host.find(']') + 1);
    return host.substr(0, host.find(':'));
}

struct QueryParam {
    std::string key;
    std::string value;  // as written, still escaped
};

// "a=1&&b" gives {a, 1} and {b, ""}: empty pairs are skipped, and a key without '=' gets an empty
// value. Values stay escaped, so a query rebuilt from them is sent as written.
std::vector<QueryParam> splitQuery(std::string_view query) {
    std::vector<QueryParam> out;
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        const std::size_t eq = pair.find('=');
        if (!pair.empty())
            out.push_back({std::string(pair.substr(0, eq)),
                           eq == std::string_view::npos ? std::string() : std::string(pair.substr(eq + 1))});
        if (amp == std::string_view::npos) break;
        query.remove_prefix(amp + 1);
    }
    return out;
}

// Removes the temporary download and the progress however the check ends.
class TempDownload {
public:
    TempDownload(Server& server, fs::path path) : server_(server), path_(std::move(path)) {}
    // Runs on every return path after the inner block has closed the archive. A missing file is
    // ignored, and the progress is cleared with an empty text and -1.
    ~TempDownload() {
        std::error_code ignored;
        fs::remove(path_, ignored);
        server_.setProgress("", -1);
    }
    // Not copyable, so the removal and the clearing happen only once.
    TempDownload(const TempDownload&) = delete;
    TempDownload& operator=(const TempDownload&) = delete;
    const fs::path& path() const { return path_; }

private:
    Server& server_;
    fs::path path_;
};

}  // namespace

// ordered_json keeps this key order. url, sha1 and required are always written and the rest only
// when set, so the record for a plain link has no title or project.
ordered_json toJson(const ResourcePackState& p) {
    ordered_json o = {{"url", p.url}, {"sha1", p.sha1}, {"required", p.required}};
    if (!p.title.empty()) o["title"] = p.title;
    if (!p.icon.empty()) o["icon"] = p.icon;
    if (!p.projectId.empty()) o["projectId"] = p.projectId;
    if (!p.version.empty()) o["version"] = p.version;
    if (p.size != 0) o["size"] = p.size;
    return o;
}

Status requireJavaForResourcePack(const Server& server) {
    if (server.isBedrock()) return fail(Error("베드락 서버는 애드온 탭에서 리소스 팩을 넣습니다").tag(BadRequest{}));
    return {};
}

ResourcePackState resourcePack(const Server& server) {
    ResourcePackState pack;
    auto props = server.loadProps();
    // A server.properties that cannot be loaded gives an empty state. required is true only for
    // the exact text "true".
    if (!props) return pack;
    pack.url = std::string(trimSpace(props->Get("resource-pack")));
    pack.sha1 = std::string(trimSpace(props->Get("resource-pack-sha1")));
    pack.required = props->Get("require-resource-pack") == "true";
    if (pack.url.empty()) return pack;
    json origin;
    // The origin file counts only while its url equals the one in server.properties, so once the
    // pack is changed elsewhere the old title and icon are no longer shown.
    if (!readJSONFile(originPath(server), origin) || !origin.is_object() || stringAt(origin, "url") != pack.url)
        return pack;
    pack.title = stringAt(origin, "title");
    pack.icon = stringAt(origin, "icon");
    pack.projectId = stringAt(origin, "projectId");
    pack.version = stringAt(origin, "version");
    if (auto size = origin.find("size"); size != origin.end() && size->is_number_integer())
        pack.size = size->get<std::int64_t>();
    return pack;
}

Status writeResourcePack(const Server& server, const ResourcePackState& pack) {
    if (auto java = requireJavaForResourcePack(server); !java) return java;
    // The lock keeps concurrent calls from interleaving this load and save. A file that cannot be
    // loaded is replaced by properties that start empty.
    std::lock_guard lock(server.filesMutex());
    Properties props = server.loadProps().value_or(Properties{});
    props.Set("resource-pack", pack.url);
    props.Set("resource-pack-sha1", pack.sha1);
    // A pack cannot be required without a url.
    props.Set("require-resource-pack", pack.required && !pack.url.empty() ? "true" : "false");
    if (auto saved = props.Save(server.propsPath()); !saved) return saved;
    // An empty url clears the pack. A missing origin file is not an error, since fs::remove
    // reports only failures other than absence.
    if (pack.url.empty()) {
        std::error_code ec;
        fs::remove(originPath(server), ec);
        if (ec)
            return fail(Error(fmt::format("{} 파일을 지우지 못했습니다 ({}). 서버 폴더의 권한을 확인해 주세요", kOriginFile,
                                          ec.message()))
                            .tag(LocalFailure{}));
        return {};
    }
    return writeJSONFile(originPath(server), toJson(pack));
}

Result<std::string> directDownloadURL(std::string_view link) {
    const std::string trimmed(trimSpace(link));
    auto url = parseUrl(trimmed);
    if (!url || (url->scheme != "http" && url->scheme != "https") || url->host.empty())
        return fail(Error("http:// 또는 https:// 로 시작하는 주소를 넣어 주세요").tag(BadRequest{}));
    const std::string host = lowerAscii(hostWithoutPort(url->host));
    std::string_view rest = url->rest;
    const std::size_t hash = rest.find('#');
    const std::string fragment(hash == std::string_view::npos ? "" : rest.substr(hash));
    rest = rest.substr(0, hash);
    const std::size_t question = rest.find('?');
    const std::string path(rest.substr(0, question));
    auto params = splitQuery(question == std::string_view::npos ? "" : rest.substr(question + 1));

    if (host == "dropbox.com" || host.ends_with(".dropbox.com")) {
        std::erase_if(params, [](const QueryParam& p) { return p.key == "dl"; });
        params.push_back({"dl", "1"});
        std::string query;
        for (const auto& p : params) query += (query.empty() ? "" : "&") + p.key + "=" + p.value;
        return fmt::format("{}://{}{}?{}{}", url->scheme, url->host, path, query, fragment);
    }
    if (host == "drive.google.com") {
        std::string id;
        for (const auto& p : params)
            if (p.key == "id" && id.empty()) id = p.value;
        static const RE2 filePath("^/file/d/([A-Za-z0-9_-]+)");
        if (id.empty()) RE2::PartialMatch(path, filePath, &id);
        if (!id.empty() && !path.starts_with("/uc"))
            return "https://drive.google.com/uc?export=download&id=" + urlEncode(id);
    }
    // Any other host gets the trimmed link back unchanged.
    return trimmed;
}

Result<std::string> fileSHA1(const fs::path& path) { return fileDigest(path, DigestAlgo::Sha1); }

Result<ResourcePackState> setResourcePackURL(Server& server, std::string_view link, bool required) {
    if (auto java = requireJavaForResourcePack(server); !java) return fail(java.error());
    auto direct = directDownloadURL(link);
    if (!direct) return fail(direct.error());
    const fs::path cache = server.host().base() / "cache";
    std::error_code ec;
    fs::create_directories(cache, ec);
    // A randomly named file in the host's cache folder; TempDownload removes it however this
    // function ends.
    TempDownload file(server, cache / ("resourcepack-" + randomHex(4) + ".zip"));
    // Progress is shown only when the total size is known.
    const auto progress = [&server](std::int64_t done, std::int64_t total) {
        if (total <= 0) return;
        server.setProgress(fmt::format("{} {} / {}", kResourcePackBusy, humanSize(done), humanSize(total)),
                           static_cast<double>(done) / static_cast<double>(total));
    };
    if (auto got = downloadFileH(*direct, file.path(), {}, {}, progress); !got)
        return fail(wrap("이 주소에서 파일을 받지 못했습니다: {}", got.error()));

    {
        int err = 0;
        // The archive lives in its own block, so it is closed before the file is sized, hashed and
        // removed.
        ZipPtr zip(zip_open(pathText(file.path()).c_str(), ZIP_RDONLY, &err));
        if (!zip)
            return fail("이 주소는 리소스팩 zip 파일을 바로 내려주지 않습니다. 웹페이지가 열리는 주소가 아니라, 누르면 바로 파일이 "
                        "받아지는 주소를 넣어 주세요");
        const PackZipKind kind = packZipKind(zip.get());
        // pack.mcmeta must sit at the zip's top level, not inside a folder, and an assets folder
        // must be there too.
        if (!kind.hasMeta || !kind.prefix.empty())
            return fail("zip 맨 위에 pack.mcmeta가 없어 마인크래프트가 리소스팩으로 읽지 못합니다. pack.mcmeta와 assets 폴더가 "
                        "zip 바로 안에 있도록 다시 압축해 주세요");
        if (!kind.hasAssets) return fail("이 파일에는 assets 폴더가 없어 리소스팩이 아닙니다");
    }
    const auto size = static_cast<std::int64_t>(fs::file_size(file.path(), ec));
    if (size > kMaxResourcePack)
        return fail(fmt::format("파일이 {}라서 너무 큽니다. 서버 리소스팩은 250MB까지만 됩니다", humanSize(size)));
    // Nothing is written until every check has passed, so a refused link leaves the current pack
    // in place.
    auto sha1 = fileSHA1(file.path());
    if (!sha1) return fail(sha1.error());
    // With no title or project set, the origin file for a link records only url, sha1, required
    // and size.
    ResourcePackState pack{.url = *direct, .sha1 = *sha1, .required = required, .size = size};
    if (auto written = writeResourcePack(server, pack); !written) return fail(written.error());
    return pack;
}

Result<ResourcePackState> setResourcePackModrinth(Server& server, std::string_view projectId, bool force,
                                                  bool required) {
    if (auto java = requireJavaForResourcePack(server); !java) return fail(java.error());
    const std::string gameVersion = server.config().mcVersion;
    // force passes an empty version, which drops the game-version filter.
    auto versions = projectVersions(projectId, {"minecraft"}, force ? "" : gameVersion);
    if (!versions) return fail(versions.error());
    if (versions->empty()) return fail(noVersionError(gameVersion));
    const mrVersion& version = preferRelease(*versions);
    if (version.files.empty()) return fail(noVersionError(gameVersion));
    const mrFile& file = fileToInstall(version);
    auto sha1 = file.hashes.find("sha1");
    // Only an https url with a non-empty sha1 is taken. The size checked is the one Modrinth
    // reports, and nothing is downloaded.
    if (!file.url.starts_with("https://") || sha1 == file.hashes.end() || sha1->second.empty())
        return fail("이 리소스팩은 내려받을 주소 정보가 없습니다");
    if (file.size > kMaxResourcePack)
        return fail(fmt::format("이 리소스팩은 {}라서 서버 리소스팩(최대 250MB)으로 쓸 수 없습니다", humanSize(file.size)));

    ResourcePackState pack{.url = file.url,
                           .sha1 = lowerAscii(sha1->second),
                           .required = required,
                           .projectId = version.projectId,
                           .version = version.versionNumber,
                           .size = file.size};
    // Title and icon are best effort: a failed project request leaves them empty, and the pack is
    // still set.
    if (auto project = getJSON(modrinthApi() + "/project/" + urlEncode(version.projectId)); project) {
        const mrHit record = hitFromJSON(*project);
        pack.title = record.title;
        pack.icon = record.iconUrl;
    }
    // The log shows the file name when no title was found.
    server.sys("서버 리소스팩 설정: {} ({})", pack.title.empty() ? file.filename : pack.title, version.versionNumber);
    if (auto written = writeResourcePack(server, pack); !written) return fail(written.error());
    return pack;
}

}  // namespace bv
