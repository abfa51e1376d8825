/*
 * Fakes the Modrinth API on a local HTTP server whose base address is put into the setting's
 * environment variable for the object's lifetime. Versions added with addVersion keep their file
 * bytes in bodies_ under filePath names; versionJSON reads those bytes to report sizes and hashes,
 * and the update and per-project version handlers filter versions_ by loader and game version.
 * Handlers run on the server's threads, so searches, the last update request, versions and bodies
 * are read and written under mu_. Tests see what the program asked through searches() and
 * lastUpdateRequest(), and how often a file was fetched through downloads().
 */
#include "tests/fakes/fake_modrinth.h"

#include <algorithm>
#include <cstdlib>

#include <fmt/format.h>

#include "core/digest.h"
#include "core/settings.h"
#include "tests/fakes/archive_builder.h"
#include "tests/fakes/temp_dir.h"

namespace bv::test {

namespace {

using nlohmann::json;

std::string digestOf(DigestAlgo algo, const std::string& body) {
    Digest d(algo);
    d.update(body.data(), body.size());
    return d.hexFinal();
}

// A JSON array of strings from a query value; empty when absent or malformed.
std::vector<std::string> listParam(const httplib::Request& req, const char* key) {
    if (!req.has_param(key)) return {};
    // Parsed without exceptions; a value that is not an array yields nothing, and non-string
    // elements are skipped, e.g. ["fabric",1] gives {"fabric"}.
    const json parsed = json::parse(req.get_param_value(key), nullptr, false);
    std::vector<std::string> out;
    if (parsed.is_array())
        for (const auto& v : parsed)
            if (v.is_string()) out.push_back(v.get<std::string>());
    return out;
}

bool overlaps(const std::vector<std::string>& a, const std::vector<std::string>& b) {
    // True when the lists share any element; an empty list on either side gives false.
    return std::any_of(a.begin(), a.end(), [&](const std::string& x) { return std::find(b.begin(), b.end(), x) != b.end(); });
}

void answerJSON(httplib::Response& res, const json& value) { res.set_content(value.dump(), "application/json"); }

// A small but real jar: the descriptors a plugin and a Fabric mod carry.
std::string makeJar(const FakeMrVersion& v) {
    TempDir dir;
    const auto path = dir / "made.jar";
    // plugin.yml and fabric.mod.json name the project and version, and the class entry carries the
    // version id, so different versions give different bytes and hashes.
    writeZip(path, {fileItem("plugin.yml", fmt::format("name: {}\nversion: {}\nmain: fake.Main\n", v.projectId, v.versionNumber)),
                    fileItem("fabric.mod.json", json{{"schemaVersion", 1}, {"id", v.projectId}, {"version", v.versionNumber}}.dump()),
                    fileItem("fake/Main.class", "not really a class: " + v.id)});
    return readFile(path);
}

}  // namespace

FakeModrinth::FakeModrinth() {
    const char* name = settingEnvName(Setting::ModrinthApiUrl);
    // The previous value is kept so the destructor can restore it; processes started while this
    // object lives inherit the fake's address.
    if (const char* old = std::getenv(name)) savedEnv_ = old;
    ::setenv(name, http_.base().c_str(), 1);

    http_.handle("/v2/search", [this](const httplib::Request& req, httplib::Response& res) {
        // facets is parsed without exceptions, so malformed facets are recorded as a discarded
        // JSON value instead of failing the request; absent parameters are recorded as empty
        // strings.
        FakeMrSearch seen{json::parse(req.get_param_value("facets"), nullptr, false), req.get_param_value("index"),
                          req.get_param_value("limit"), req.get_param_value("offset"), req.get_param_value("query")};
        std::lock_guard lock(mu_);
        searches_.push_back(seen);
        // Answers the same hits whatever the query; offset is echoed as a number (0 when it is not
        // digits) and limit is always reported as 20.
        answerJSON(res, {{"hits", hits_}, {"offset", std::atoi(seen.offset.c_str())}, {"limit", 20}, {"total_hits", total_}});
    });
    http_.handle("/v2/version_files/update", [this](const httplib::Request& req, httplib::Response& res) {
        const json body = json::parse(req.body, nullptr, false);
        std::lock_guard lock(mu_);
        // Recorded before validation, so a rejected request can still be inspected.
        lastUpdate_ = body;
        if (!body.is_object() || body.value("algorithm", "") != "sha512") {
            res.status = 400;
            return answerJSON(res, {{"error", "invalid_input"}});
        }
        const auto loaders = body.value("loaders", std::vector<std::string>{});
        const auto games = body.value("game_versions", std::vector<std::string>{});
        json answer = json::object();
        // Each hash is resolved in two passes: first the project owning any file with that
        // SHA-512, the last match in versions_ winning; then that project's first version whose
        // loaders overlap the request's and, if game versions were given, whose game versions
        // overlap too. Hashes with no owner or no fitting version are left out, and a request
        // without loaders matches nothing.
        for (const auto& hash : body.value("hashes", std::vector<std::string>{})) {
            std::string project;
            for (const auto& v : versions_)
                for (size_t i = 0; i < v.files.size(); ++i)
                    if (digestOf(DigestAlgo::Sha512, bodies_.at(filePath(v.id, i))) == hash) project = v.projectId;
            if (project.empty()) continue;
            // versions_ runs newest first, so the first fit is the most recently added version.
            for (const auto& v : versions_) {
                if (v.projectId != project || !overlaps(v.loaders, loaders)) continue;
                if (!games.empty() && !overlaps(v.gameVersions, games)) continue;
                answer[hash] = versionJSON(v);
                break;
            }
        }
        answerJSON(res, answer);
    });
}

FakeModrinth::~FakeModrinth() {
    const char* name = settingEnvName(Setting::ModrinthApiUrl);
    if (savedEnv_)
        ::setenv(name, savedEnv_->c_str(), 1);
    else
        ::unsetenv(name);
}

void FakeModrinth::addProject(const std::string& id, const std::string& title, const std::string& icon) {
    http_.replyJSON("/v2/project/" + id, json{{"id", id}, {"title", title}, {"icon_url", icon}}.dump());
    serveProjectVersions(id);
}

void FakeModrinth::serveProjectVersions(const std::string& projectId) {
    http_.handle("/v2/project/" + projectId + "/version", [this, projectId](const httplib::Request& req, httplib::Response& res) {
        const auto loaders = listParam(req, "loaders");
        const auto games = listParam(req, "game_versions");
        json list = json::array();
        std::lock_guard lock(mu_);
        for (const auto& v : versions_) {
            // Like Modrinth, a list not asked to filter is not filtered.
            if (v.projectId != projectId || (req.has_param("loaders") && !overlaps(v.loaders, loaders))) continue;
            if (req.has_param("game_versions") && !overlaps(v.gameVersions, games)) continue;
            list.push_back(versionJSON(v));
        }
        answerJSON(res, list);
    });
}

void FakeModrinth::addVersion(FakeMrVersion version) {
    // A version added without files gets one named "<project>-<version>.jar", e.g. "p1-1.0.jar".
    if (version.files.empty()) version.files.push_back({version.projectId + "-" + version.versionNumber + ".jar"});
    const std::string body = makeJar(version);
    std::lock_guard lock(mu_);
    for (size_t i = 0; i < version.files.size(); ++i) {
        const std::string path = filePath(version.id, i);
        const FakeMrFile& f = version.files[i];
        // each file of a version its own bytes
        bodies_[path] = f.body.empty() ? body + std::string(i, '\n') : f.body;
        // Files with a url of their own keep their bytes here only for hashes and size; this
        // server does not serve them.
        if (!f.url.empty()) continue;
        FakeReply reply;
        reply.body = bodies_[path];
        http_.reply(path, reply);
    }
    // The /v2/version reply is a snapshot taken now and is not rebuilt later.
    http_.replyJSON("/v2/version/" + version.id, versionJSON(version).dump());
    // Inserted at the front so versions_ runs newest first, which the update handler relies on.
    versions_.insert(versions_.begin(), std::move(version));
}

void FakeModrinth::addModpackVersion(FakeHttpsServer& cdn, FakeMrVersion version, const std::string& mrpack) {
    const std::string path = "/modpacks/" + version.id + ".mrpack";
    cdn.serve(path, mrpack);
    // The version's files become the single .mrpack, listed without SHA-512 and pointing at the
    // CDN, so addVersion records its bytes without serving it here.
    version.files = {{.filename = version.projectId + "-" + version.versionNumber + ".mrpack",
                      .withSha512 = false,
                      .body = mrpack,
                      .url = cdn.url(path)}};
    addVersion(std::move(version));
}

void FakeModrinth::setSearchHits(json hits, int total) {
    std::lock_guard lock(mu_);
    hits_ = std::move(hits);
    total_ = total;
}

std::vector<FakeMrSearch> FakeModrinth::searches() const {
    std::lock_guard lock(mu_);
    return searches_;
}

json FakeModrinth::lastUpdateRequest() const {
    std::lock_guard lock(mu_);
    return lastUpdate_;
}

int FakeModrinth::downloads(const std::string& versionId, size_t file) const {
    // Counts requests to this server's path for the file, so a file hosted elsewhere always counts
    // 0.
    return http_.hits(filePath(versionId, file));
}

std::string FakeModrinth::fileBody(const std::string& versionId, size_t file) const {
    std::lock_guard lock(mu_);
    // Throws std::out_of_range when that version or file index was never added.
    return bodies_.at(filePath(versionId, file));
}

std::string FakeModrinth::filePath(const std::string& versionId, size_t file) const {
    // E.g. version "v1" file 1 gives "/data/v1/file-1.jar"; the .jar suffix is used even for a
    // .mrpack.
    return fmt::format("/data/{}/file-{}.jar", versionId, file);
}

// Reads bodies_ without locking, so callers must hold mu_, as the handlers and addVersion do; each
// file needs a body under filePath or at() throws.
json FakeModrinth::versionJSON(const FakeMrVersion& v) const {
    json files = json::array();
    for (size_t i = 0; i < v.files.size(); ++i) {
        const FakeMrFile& f = v.files[i];
        const std::string& body = bodies_.at(filePath(v.id, i));
        // A wrong hash is the digest of the body with "tampered" appended, so it never matches the
        // served bytes; withSha512 or withSha1 false leaves that hash out.
        const std::string tampered = body + "tampered";
        json hashes = json::object();
        if (f.withSha512) hashes["sha512"] = digestOf(DigestAlgo::Sha512, f.wrongSha512 ? tampered : body);
        if (f.withSha1) hashes["sha1"] = digestOf(DigestAlgo::Sha1, f.wrongSha1 ? tampered : body);
        files.push_back({{"url", f.url.empty() ? http_.url(filePath(v.id, i)) : f.url},
                         {"filename", f.filename},
                         {"primary", f.primary},
                         {"size", body.size()},
                         {"hashes", hashes}});
    }
    json deps = json::array();
    for (const auto& d : v.dependencies)
        deps.push_back({{"version_id", d.versionId.empty() ? json(nullptr) : json(d.versionId)},
                        {"project_id", d.projectId.empty() ? json(nullptr) : json(d.projectId)},
                        {"file_name", nullptr},
                        {"dependency_type", d.type}});
    return {{"id", v.id},
            {"project_id", v.projectId},
            {"name", v.projectId + " " + v.versionNumber},
            {"version_number", v.versionNumber},
            {"version_type", v.versionType},
            {"game_versions", v.gameVersions},
            {"loaders", v.loaders},
            {"files", files},
            {"dependencies", deps}};
}

}  // namespace bv::test
