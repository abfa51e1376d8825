/*
 * Installs Modrinth versions into a server's add-on folder and checks installed jars for newer
 * versions. installModrinth and applyUpdates each build one Installer. Its step resolves a project
 * or a pinned version to one version. Its installVersion downloads the file against its digest,
 * rewrites the add-on index through updateIndex, and recurses into required dependencies via step.
 * The visited set and the result lists are shared across that recursion, so cycles stop and all
 * installed titles land in one result. findUpdates hashes the folder's jars and asks Modrinth in a
 * single POST; applyUpdates reuses that list.
 */
#include "content/modrinth_install.h"

#include <algorithm>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "content/addon_index.h"
#include "content/addon_kinds.h"
#include "content/datapacks.h"
#include "content/jar_metadata.h"
#include "core/digest.h"
#include "core/download.h"
#include "core/http_client.h"
#include "core/http_errors.h"
#include "core/paths.h"
#include "core/safe_file_name.h"
#include "core/url.h"
#include "server/server.h"

namespace bv {

namespace {

using nlohmann::json;
using nlohmann::ordered_json;

ordered_json listOrNull(const std::vector<std::string>& list) {
    return list.empty() ? ordered_json(nullptr) : ordered_json(list);
}

// The strongest digest the file offers, in the form downloadFileH checks.
std::string expectedDigest(const mrFile& file) {
    // sha512 is preferred over sha1; with neither present, an empty string is returned.
    if (auto it = file.hashes.find("sha512"); it != file.hashes.end()) return "sha512:" + it->second;
    if (auto it = file.hashes.find("sha1"); it != file.hashes.end()) return "sha1:" + it->second;
    return {};
}

// Errors, including a missing file, are ignored. Used where a leftover copy may or may not exist.
void removeQuietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// One install request: the requested project and its dependencies share the
// result and the visited set.
class Installer {
public:
    // The loaders and game version are read once here and reused for every dependency.
    // disabledDir_ is set only for datapacks, and only when their folders resolve.
    Installer(Server& server, std::string kind, fs::path dir, bool force)
        : server_(server), kind_(std::move(kind)), dir_(std::move(dir)), force_(force),
          loaders_(loaderList(server, kind_)), gameVersion_(server.config().mcVersion) {
        if (kind_ == "datapacks")
            if (auto dirs = datapackDirs(server); dirs) disabledDir_ = dirs->disabled;
    }

    // One step: a project and/or a pinned version, `depth` levels below the request.
    Status step(std::string projectId, const std::string& versionId, int depth, bool topLevel) {
        // Exceeding the depth limit or repeating a (project, version) pair ends the step with
        // success. Such a dependency appears in neither installed nor skipped.
        if (depth > kMaxDependencyDepth) return {};
        if (!visited_.insert({projectId, versionId}).second) return {};
        // Only dependencies are skipped as already installed; the requested project is installed
        // again even when present.
        if (!topLevel && !projectId.empty() && alreadyInstalled(projectId)) return {};

        mrVersion chosen;
        // A pinned dependency version is fetched directly and used without matching it to the
        // server's game version.
        if (!versionId.empty()) {
            auto version = fetchVersion(versionId);
            if (!version) return fail(version.error());
            chosen = std::move(*version);
        } else {
            // Example: a forced top-level request passes an empty game version, so any version for
            // the loaders qualifies. Dependencies are always filtered by gameVersion_.
            auto versions = projectVersions(projectId, loaders_, topLevel && force_ ? "" : gameVersion_);
            if (!versions) return fail(versions.error());
            // Having no fitting version fails the request itself. For a dependency it only records
            // the project ID in skipped and carries on.
            if (versions->empty()) {
                if (topLevel) return fail(noVersionError(gameVersion_));
                result_.skipped.push_back(projectId);
                return {};
            }
            chosen = preferRelease(*versions);
        }
        return installVersion(chosen, depth, {});
    }

    // Downloads the version's file, records it, then its required
    // dependencies. `replaces` names a jar of ours the new file takes the
    // place of even when the index does not know it.
    Status installVersion(const mrVersion& version, int depth, const std::string& replaces) {
        if (version.files.empty()) return fail("다운로드할 파일이 없습니다");
        const mrFile& file = fileToInstall(version);
        // The file name from Modrinth goes through safeFileName before it is joined to dir_; a
        // rejected name fails the install.
        auto name = safeFileName(file.filename);
        if (!name) return fail(name.error());

        // Without the project record the file name stands in for the title.
        std::string title, icon;
        // A failed project lookup is not an error. Title and icon then stay empty, the index
        // stores them empty, and the file name is shown instead.
        if (auto project = getJSON(modrinthApi() + "/project/" + urlEncode(version.projectId)); project) {
            const mrHit record = hitFromJSON(*project);
            title = record.title;
            icon = record.iconUrl;
        }
        const std::string shown = title.empty() ? *name : title;
        server_.sys("{} 설치: {} ({})", kindLabel(kind_), shown, version.versionNumber);
        // Downloaded and checked before the index is touched, so a failed download returns with
        // the index unchanged.
        if (auto got = downloadFileH(file.url, dir_ / *name, expectedDigest(file)); !got) return fail(got.error());

        // Every other entry of this project and kind is dropped, with its enabled and disabled
        // files, and so is the entry named by `replaces`. Example: going from mod-1.0.jar to
        // mod-1.1.jar deletes mod-1.0.jar and mod-1.0.jar.disabled and records mod-1.1.jar.
        const Status saved = updateIndex(server_, [&](AddonIndex& index) {
            for (auto it = index.begin(); it != index.end();) {
                const bool older = it->second.projectId == version.projectId && it->second.kind == kind_ && it->first != *name;
                if (older || (!replaces.empty() && it->first == replaces && replaces != *name)) {
                    removeQuietly(dir_ / it->first);
                    removeQuietly(disabledPath(it->first));
                    it = index.erase(it);
                } else {
                    ++it;
                }
            }
            // `replaces` may be a jar the index does not list, so its file is deleted here even
            // without an entry.
            if (!replaces.empty() && replaces != *name) removeQuietly(dir_ / replaces);
            // A switched-off copy under the new name is removed, so only the fresh enabled file
            // remains.
            removeQuietly(disabledPath(*name));
            index[*name] = {version.projectId, version.id, title, icon, kind_};
        });
        if (!saved) return fail(saved.error());
        // Recorded before the dependencies run, which keeps the requested project first in the
        // list.
        result_.installed.push_back(shown);

        for (const auto& dep : version.dependencies) {
            // Only required dependencies are followed. A failing one is logged and does not fail
            // this install.
            if (dep.dependencyType != "required") continue;
            if (auto done = step(dep.projectId, dep.versionId, depth + 1, false); !done)
                server_.sys("필수 의존 항목 설치 실패: {}", done.error().message());
        }
        return {};
    }

    // The project counts as visited so a dependency cycle back to it stops.
    void markVisited(const std::string& projectId, const std::string& versionId) {
        visited_.insert({projectId, versionId});
        visited_.insert({projectId, ""});
    }

    installResult& result() { return result_; }

private:
    // Where a switched-off copy of the file lives: datapacks move to their
    // own folder, jars get a ".disabled" suffix.
    fs::path disabledPath(const std::string& file) const {
        // Example: "pack.zip" with a disabled folder gives disabledDir_/pack.zip; "mod.jar"
        // without one gives dir_/mod.jar.disabled.
        return disabledDir_.empty() ? dir_ / (file + ".disabled") : disabledDir_ / file;
    }
    bool presentEnabledOrDisabled(const std::string& file) const {
        std::error_code ec;
        return fs::exists(dir_ / file, ec) || fs::exists(disabledPath(file), ec);
    }

    // Loads the index afresh under its mutex on each call, so files recorded earlier in this
    // install count. An entry whose file is gone from both places does not count.
    bool alreadyInstalled(const std::string& projectId) const {
        std::lock_guard lock(addonIndexMutex());
        const AddonIndex index = loadIndex(server_);
        return std::any_of(index.begin(), index.end(), [&](const auto& e) {
            return e.second.projectId == projectId && e.second.kind == kind_ && presentEnabledOrDisabled(e.first);
        });
    }

    Server& server_;
    std::string kind_;
    fs::path dir_;
    fs::path disabledDir_;  // datapacks only
    bool force_;
    std::vector<std::string> loaders_;
    std::string gameVersion_;
    installResult result_;
    // Pairs of project ID and pinned version ID; an empty second part means no version was pinned.
    std::set<std::pair<std::string, std::string>> visited_;
};

// Creates the folder and its parents. Permissions are set to rwxr-xr-x only when the folder was
// newly made, and a failure to set them is ignored.
Result<fs::path> preparedDir(Server& server, std::string_view kind) {
    auto dir = addonDir(server, kind);
    if (!dir) return dir;
    std::error_code ec;
    const bool made = fs::create_directories(*dir, ec);
    if (ec) return fail(Error(fmt::format("폴더를 만들 수 없습니다 ({}): {}. 폴더 권한을 확인해 주세요", pathText(*dir), ec.message()))
                            .tag(LocalFailure{}));
    if (made)
        fs::permissions(*dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec, ec);
    return dir;
}

// POST with a JSON body, the answer parsed as JSON; any status but 200 fails.
Result<json> postJSON(const std::string& url, const json& body) {
    auto req = newRequest("POST", url, body.dump());
    if (!req) return fail(req.error());
    req->setHeader("Content-Type", "application/json");
    // The answer body is capped at kMaxJSONBytes.
    auto resp = send(shortClient(), *req, kMaxJSONBytes);
    if (!resp) return fail(resp.error());
    // Any status other than 200, other 2xx codes included, becomes an HTTP error naming the URL.
    if (resp->status != 200) return fail(httpError(resp->status, url));
    auto doc = decodeJSON(resp->body);
    if (!doc) return fail(parseFailure(url, doc.error().message()));
    return doc;
}

}  // namespace

Error noVersionError(const std::string& gameVersion) {
    return Error(fmt::format("마인크래프트 {}에 맞는 파일이 없습니다", gameVersion)).tag(NoVersion{});
}

// With the list newest first, this picks the newest release and otherwise the newest version of
// any type. Example: [beta 2.1, release 2.0] gives 2.0.
const mrVersion& preferRelease(const std::vector<mrVersion>& versions) {
    auto release = std::find_if(versions.begin(), versions.end(),
                                [](const mrVersion& v) { return v.versionType == "release"; });
    return release != versions.end() ? *release : versions.front();
}

const mrFile& fileToInstall(const mrVersion& version) {
    // Searched from the back, so the last file marked primary wins when several are.
    auto primary = std::find_if(version.files.rbegin(), version.files.rend(), [](const mrFile& f) { return f.primary; });
    return primary != version.files.rend() ? *primary : version.files.front();
}

ordered_json toJSON(const installResult& r) {
    return {{"installed", listOrNull(r.installed)}, {"skipped", listOrNull(r.skipped)}};
}

ordered_json toJSON(const AddonUpdate& u) {
    return {{"file", u.file}, {"projectId", u.projectId}, {"current", u.current}, {"latest", u.latest},
            {"versionId", u.versionId}};
}

// The folder is prepared first. Any error on the requested project fails the call, while
// dependency failures show only in the log or in skipped.
Result<installResult> installModrinth(Server& server, std::string_view kind, std::string_view projectId, bool force) {
    auto dir = preparedDir(server, kind);
    if (!dir) return fail(dir.error());
    Installer installer(server, std::string(kind), *dir, force);
    if (auto done = installer.step(std::string(projectId), "", 0, true); !done) return fail(done.error());
    return std::move(installer.result());
}

Result<std::vector<AddonUpdate>> findUpdates(Server& server, std::string_view kind) {
    auto dir = addonDir(server, kind);
    if (!dir) return fail(dir.error());
    std::vector<AddonUpdate> out;
    std::map<std::string, std::string> fileByHash;
    std::error_code ec;
    // Only regular files ending in ".jar" are hashed, so ".jar.disabled" copies and subfolders are
    // left out. A directory read error ends the scan quietly.
    for (fs::directory_iterator it(*dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = pathText(it->path().filename());
        if (!it->is_regular_file(ec) || !name.ends_with(".jar")) continue;
        auto hash = fileDigest(it->path(), DigestAlgo::Sha512);
        if (!hash) return fail(hash.error());
        // emplace keeps the first name seen for a digest, so identical jars are reported once.
        fileByHash.emplace(*hash, name);
    }
    // A folder with no jars needs no request and yields no updates.
    if (fileByHash.empty()) return out;

    json hashes = json::array();
    for (const auto& [hash, file] : fileByHash) hashes.push_back(hash);
    const ServerConfig c = server.config();
    json body = {{"hashes", hashes}, {"algorithm", "sha512"}, {"loaders", loaderList(server, kind)}};
    // An empty game version is sent as an empty list rather than leaving the field out.
    body["game_versions"] = c.mcVersion.empty() ? json::array() : json::array({c.mcVersion});
    auto doc = postJSON(modrinthApi() + "/version_files/update", body);
    if (!doc) return fail(doc.error());
    // The answer is an object keyed by the sent digests; a hash Modrinth does not know is simply
    // absent.
    if (!doc->is_object()) return fail(parseFailure(modrinthApi() + "/version_files/update", "답이 객체가 아닙니다"));

    AddonIndex index;
    {
        std::lock_guard lock(addonIndexMutex());
        index = loadIndex(server);
    }
    for (const auto& [hash, file] : fileByHash) {
        auto found = doc->find(hash);
        if (found == doc->end()) continue;
        mrVersion latest = versionFromJSON(*found);
        // An answer without an ID or files cannot be installed and is left out.
        if (latest.id.empty() || latest.files.empty()) continue;
        // The newest version is the one installed: its file has this very digest.
        const bool same = std::any_of(latest.files.begin(), latest.files.end(), [&](const mrFile& f) {
            auto h = f.hashes.find("sha512");
            return h != f.hashes.end() && h->second == hash;
        });
        auto entry = index.find(file);
        // The index also counts: a recorded version ID equal to the latest ID marks the jar as
        // current even when the digests differ.
        if (same || (entry != index.end() && entry->second.versionId == latest.id)) continue;
        // The version the jar itself declares stands for the installed one.
        AddonUpdate u{file, latest.projectId, jarMeta(*dir / file).version, latest.versionNumber, latest.id, latest};
        out.push_back(std::move(u));
    }
    return out;
}

Result<installResult> applyUpdates(Server& server, std::string_view kind, std::string_view file) {
    // Updates are computed afresh here, so only versions that are still newer get installed.
    auto updates = findUpdates(server, kind);
    if (!updates) return fail(updates.error());
    auto dir = preparedDir(server, kind);
    if (!dir) return fail(dir.error());
    // force is off, so the dependencies of updated versions are filtered by the server's game
    // version.
    Installer installer(server, std::string(kind), *dir, false);
    bool any = false;
    for (const auto& u : *updates) {
        if (!file.empty() && u.file != file) continue;
        any = true;
        // Marked first so a dependency chain leading back to this project does not install it a
        // second time.
        installer.markVisited(u.projectId, u.versionId);
        // The old jar is passed as `replaces`. An error stops the loop, and updates already
        // applied stay in place.
        if (auto done = installer.installVersion(u.version, 0, u.file); !done) return fail(done.error());
    }
    // A named file missing from the list fails. With an empty `file` and nothing to update, the
    // result is simply empty.
    if (!file.empty() && !any) return fail("이 파일은 이미 최신 버전이거나 Modrinth에 없습니다. 업데이트 목록을 새로 고쳐 주세요");
    return std::move(installer.result());
}

}  // namespace bv
