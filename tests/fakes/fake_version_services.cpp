/*
 * Builds the documents that the version services publish and registers each on the one loopback
 * HTTP server `http_`, so that code under test can list, resolve and download server software
 * without the network. The constructor first saves every service setting's environment variable
 * and points it at this server, then loads a default catalogue by calling each setter. The
 * destructor puts the saved values back. Each download is registered at a path built from its
 * body, with the body's SHA-1, SHA-256 or MD5 (from `hexDigest`) placed in the listing that names
 * it, so checksum checks pass against the served bytes. The static path helpers recompute the same
 * paths so tests can find a file without keeping the listing.
 */
#include "tests/fakes/fake_version_services.h"

#include <cstdlib>

#include <nlohmann/json.hpp>

#include "core/digest.h"
#include "core/settings.h"

namespace bv::test {

using nlohmann::json;

namespace {

// Every setting whose service this fake imitates; the constructor sends all of them to the same
// base address, so one server answers every service.
constexpr Setting kServiceSettings[] = {
    Setting::MojangMetaUrl,  Setting::PaperApiUrl,      Setting::PurpurApiUrl,
    Setting::FabricMetaUrl,  Setting::ForgeMavenUrl,    Setting::ForgeFilesUrl,
    Setting::NeoforgeMavenUrl, Setting::GithubApiUrl, Setting::SpigotHubUrl,
    Setting::MojangAssetsUrl,
};

// Hashes the whole string in one update and returns the digest as hex text.
std::string hexDigest(DigestAlgo algo, const std::string& body) {
    Digest d(algo);
    d.update(body.data(), body.size());
    return d.hexFinal();
}

// The versions go into the document in the given order, and the last one becomes `<latest>`, so
// callers pass the oldest first. An empty list leaves out `<latest>` but keeps an empty
// `<versions>` block.
std::string mavenMetadata(const std::string& group, const std::string& artifact,
                          const std::vector<std::string>& versions) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<metadata>\n  <groupId>" + group +
                      "</groupId>\n  <artifactId>" + artifact + "</artifactId>\n  <versioning>\n";
    if (!versions.empty()) xml += "    <latest>" + versions.back() + "</latest>\n";
    xml += "    <versions>\n";
    for (const auto& v : versions) xml += "      <version>" + v + "</version>\n";
    xml += "    </versions>\n    <lastUpdated>20250101120000</lastUpdated>\n  </versioning>\n</metadata>\n";
    return xml;
}

// Builds Fabric's entry shape with a Maven coordinate made from the artifact. For example, loader
// "0.16.9" gives "net.fabricmc:fabric-loader:0.16.9", with a fixed build 1 and separator ".".
json fabricEntries(const std::vector<FakeFabricEntry>& entries, const std::string& artifact) {
    json out = json::array();
    for (const auto& e : entries)
        out.push_back({{"separator", "."},
                       {"build", 1},
                       {"maven", "net.fabricmc:" + artifact + ":" + e.version},
                       {"version", e.version},
                       {"stable", e.stable}});
    return out;
}

}  // namespace

// `http_` and `savedEnv_` are members, so both exist before this body runs, and `http_.base()` is
// already available here.
FakeVersionServices::FakeVersionServices() {
    // Records the variable's old value before overwriting it; `nullopt` marks an unset variable,
    // so the destructor removes it instead of setting it to empty text.
    auto point = [this](const char* name, const std::string& value) {
        const char* old = std::getenv(name);
        savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        ::setenv(name, value.c_str(), 1);
    };
    for (Setting s : kServiceSettings) point(settingEnvName(s), http_.base());
    // Must match the owner inside `kArclightReleasesPath`, so that the GitHub path the code under
    // test builds from this setting lands on the registered releases document.
    point(settingEnvName(Setting::ArclightOwner), kArclightOwner);

    // Newest first, so the manifest's latest release is "1.21.10" and its latest snapshot is
    // "25w02a". The two oldest entries have no server jar.
    setGameVersions({{"25w02a", "snapshot", 21},
                     {"1.21.10", "release", 21},
                     {"1.21.9", "release", 21},
                     {"1.21.4", "release", 21},
                     {"1.21.4-rc1", "snapshot", 21},
                     {"1.20.6", "release", 21},
                     {"1.20.4", "release", 17},
                     {"1.18.2", "release", 17},
                     {"1.17.1", "release", 16},
                     {"1.16.5", "release", 8},
                     {"1.12.2", "release", 8},
                     {"1.8.9", "release", 8},
                     {"1.7.10", "release", 8},
                     {"b1.7.3", "old_beta", 8, false},
                     {"rd-132211", "old_alpha", 8, false}});
    // Each key is a group and each value lists its versions in the order given; the group "1.21"
    // mixes release candidates and pre-releases with releases.
    setPaperVersions({{"1.8", {"1.8.8"}},
                      {"1.20", {"1.20.4", "1.20.6"}},
                      {"1.21", {"1.21.10", "1.21.9", "1.21.5-rc1", "1.21.5-pre1", "1.21.4", "1.21"}}});
    // Only "1.21.4" gets builds by default; build 230 is on the BETA channel.
    setPaperBuilds("1.21.4", {{232, "STABLE"}, {231, "STABLE"}, {230, "BETA"}});
    // Oldest first: the last entry, "1.21.4", becomes the project's current version.
    setPurpurVersions({"1.14.1", "1.16.5", "1.20.4", "1.21.3", "1.21.4"});
    setFabricGames({{"25w02a", false}, {"1.21.4", true}, {"1.21.4-rc3", false}, {"1.21.3", true}, {"1.20.1", true}});
    setFabricLoaders({{"0.16.10", false}, {"0.16.9", true}, {"0.16.8", true}});
    setFabricInstallers({{"1.0.2", false}, {"1.0.1", true}, {"1.0.0", true}});
    // Oldest first, because `mavenMetadata` makes the last entry `<latest>`; each entry is
    // "<game>-<forge>", and the "1.7.10" entry also carries a game suffix.
    setForgeVersions({"1.7.10-10.13.4.1614-1.7.10", "1.12.2-14.23.5.2859", "1.12.2-14.23.5.2860",
                      "1.20.1-47.2.0", "1.20.1-47.3.0", "1.20.1-47.3.22", "1.21.4-54.0.16", "1.21.9-59.0.5",
                      "1.21.10-60.0.1"});
    // The values are Forge versions without the game prefix. Some games have only "latest", and
    // some have no promotion at all.
    setForgePromotions({{"1.7.10-recommended", "10.13.4.1614"},
                        {"1.12.2-recommended", "14.23.5.2859"},
                        {"1.12.2-latest", "14.23.5.2860"},
                        {"1.20.1-recommended", "47.3.0"},
                        {"1.20.1-latest", "47.3.22"},
                        {"1.21.4-latest", "54.0.16"}});
    setNeoforgeVersions({"20.2.3-beta", "20.4.80-beta", "20.4.237", "21.0.167", "21.1.1", "21.1.77",
                         "21.4.0-beta", "21.4.1-beta", "0.25w14craftmine.3-beta", "26.1.0.0-alpha.1+snapshot-1",
                         "26.1.0.1-beta", "26.1.0.5-beta", "26.1.2.4"});
    // Fields are tag, prerelease, draft and assets. This list covers a prerelease, a draft, assets
    // that do not match the jar naming ("sources.zip"), and several game versions within one
    // release.
    setArclightReleases({{"1.0.2-rc", true, false,
                          {"arclight-forge-1.21.1-1.0.2.jar", "arclight-neoforge-1.21.1-1.0.2.jar",
                           "arclight-fabric-1.21.1-1.0.2.jar"}},
                         {"1.0.1", false, false,
                          {"arclight-forge-1.21.1-1.0.1.jar", "arclight-neoforge-1.21.1-1.0.1.jar",
                           "arclight-fabric-1.21.1-1.0.1.jar", "arclight-forge-1.20.1-1.0.1.jar", "sources.zip"}},
                         {"1.0.0-draft", false, true, {"arclight-forge-1.21.4-1.0.0.jar"}},
                         {"0.9.9", false, false, {"arclight-forge-1.20.1-0.9.9.jar"}},
                         {"0.9.0-pre", true, false, {"arclight-fabric-1.20.4-0.9.0.jar"}}});
}

// Restores each variable in the order it was saved, setting back the old value or unsetting it if
// it had none.
FakeVersionServices::~FakeVersionServices() {
    for (const auto& [name, value] : savedEnv_) {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
}

// Every downloadable file goes through here with the same content type, whatever its extension.
void FakeVersionServices::serveFile(const std::string& path, const std::string& body) {
    FakeReply r;
    r.body = body;
    r.contentType = "application/java-archive";
    http_.reply(path, std::move(r));
}

std::string FakeVersionServices::descriptorPath(const std::string& id) { return "/v1/packages/" + id + ".json"; }
std::string FakeVersionServices::serverJarBody(const std::string& id) { return "server jar of " + id; }
// Named by the SHA-1 of the fixed body for the id, so this static call yields the same path
// `setGameVersions` registered, without an instance.
std::string FakeVersionServices::serverJarPath(const std::string& id) {
    return "/v1/objects/" + hexDigest(DigestAlgo::Sha1, serverJarBody(id)) + "/server.jar";
}

// For each version, registers a descriptor (and a server jar if enabled), then registers the
// manifest that lists every version.
void FakeVersionServices::setGameVersions(std::vector<FakeGameVersion> versions) {
    json list = json::array();
    std::string latestRelease, latestSnapshot;
    for (const auto& v : versions) {
        // The first release and the first snapshot in input order become "latest", which holds
        // only when the caller lists the newest first; if there are none, the value is empty.
        if (v.type == "release" && latestRelease.empty()) latestRelease = v.id;
        if (v.type == "snapshot" && latestSnapshot.empty()) latestSnapshot = v.id;
        list.push_back({{"id", v.id},
                        {"type", v.type},
                        {"url", url(descriptorPath(v.id))},
                        {"time", "2025-01-01T10:00:00+00:00"},
                        {"releaseTime", "2024-12-03T10:12:57+00:00"},
                        {"sha1", hexDigest(DigestAlgo::Sha1, v.id)},
                        {"complianceLevel", 1}});
        // Every descriptor names the same asset index at `kAssetIndexPath`, and the constructor
        // registers nothing there; it is served only after `setKoreanLanguage` runs.
        json descriptor = {{"id", v.id},
                           {"type", v.type},
                           {"mainClass", "net.minecraft.client.main.Main"},
                           {"assetIndex",
                            {{"id", "19"}, {"sha1", "0"}, {"size", 1}, {"totalSize", 1}, {"url", url(kAssetIndexPath)}}},
                           {"downloads", {{"client", {{"sha1", "0"}, {"size", 1}, {"url", url("/client.jar")}}}}}};
        // A `javaMajor` of 0 leaves out `javaVersion` entirely instead of writing 0.
        if (v.javaMajor > 0) descriptor["javaVersion"] = {{"component", "java-runtime-delta"}, {"majorVersion", v.javaMajor}};
        // The descriptor's sha1 and size come from the same body that is then served. For example,
        // id "1.20.4" serves "server jar of 1.20.4" at /v1/objects/<its sha1>/server.jar.
        if (v.serverJar) {
            const std::string jar = serverJarBody(v.id);
            descriptor["downloads"]["server"] = {{"sha1", hexDigest(DigestAlgo::Sha1, jar)},
                                                 {"size", jar.size()},
                                                 {"url", url(serverJarPath(v.id))}};
            serveFile(serverJarPath(v.id), jar);
        }
        http_.replyJSON(descriptorPath(v.id), descriptor.dump());
    }
    json manifest = {{"latest", {{"release", latestRelease}, {"snapshot", latestSnapshot}}}, {"versions", list}};
    http_.replyJSON(kManifestPath, manifest.dump());
}

// The map becomes a JSON object keyed by group, and each version array keeps its given order.
void FakeVersionServices::setPaperVersions(std::map<std::string, std::vector<std::string>> groups) {
    json project = {{"project", {{"id", "paper"}, {"name", "Paper"}}}, {"versions", groups}};
    http_.replyJSON(kPaperProjectPath, project.dump());
}

std::string FakeVersionServices::paperBuildsPath(const std::string& version) {
    return std::string(kPaperProjectPath) + "/versions/" + version + "/builds";
}
std::string FakeVersionServices::paperJarName(const std::string& version, int build) {
    return "paper-" + version + "-" + std::to_string(build) + ".jar";
}
std::string FakeVersionServices::paperJarBody(const std::string& version, int build) {
    return "paper jar " + version + " #" + std::to_string(build);
}

// For example, build 232 of "1.21.4" with no body serves "paper jar 1.21.4 #232" as
// "paper-1.21.4-232.jar". The builds list keeps the caller's order.
void FakeVersionServices::setPaperBuilds(const std::string& version, std::vector<FakePaperBuild> builds) {
    json list = json::array();
    for (const auto& b : builds) {
        const std::string name = paperJarName(version, b.id);
        // A test can give its own bytes, and the sha256 and size below follow whichever body is
        // used.
        const std::string body = b.body.empty() ? paperJarBody(version, b.id) : b.body;
        const std::string sha256 = hexDigest(DigestAlgo::Sha256, body);
        // The path includes the sha256, so two builds with different bodies never share a path.
        const std::string path = "/v1/objects/" + sha256 + "/" + name;
        serveFile(path, body);
        list.push_back({{"id", b.id},
                        {"time", "2025-01-01T10:00:00Z"},
                        {"channel", b.channel},
                        {"commits", json::array()},
                        {"downloads",
                         {{"server:default",
                           {{"name", name}, {"checksums", {{"sha256", sha256}}}, {"size", body.size()}, {"url", url(path)}}}}}});
    }
    http_.replyJSON(paperBuildsPath(version), list.dump());
}

// Writes the project document, with "current" set to the last version (empty text for an empty
// list), and then each version's latest-build document and jar.
void FakeVersionServices::setPurpurVersions(std::vector<std::string> versions) {
    json project = {{"project", "purpur"},
                    {"metadata", {{"current", versions.empty() ? "" : versions.back()}}},
                    {"versions", versions}};
    http_.replyJSON(kPurpurProjectPath, project.dump());
    // Every version shares the build number `kPurpurBuild`. Its "latest" document carries the MD5
    // of "purpur jar <version>", and that same body is served at `purpurJarPath`.
    for (const auto& v : versions) {
        const std::string body = purpurJarBody(v);
        json latest = {{"project", "purpur"},
                       {"version", v},
                       {"build", kPurpurBuild},
                       {"result", "SUCCESS"},
                       {"timestamp", 1735000000000},
                       {"md5", hexDigest(DigestAlgo::Md5, body)}};
        http_.replyJSON(std::string(kPurpurProjectPath) + "/" + v + "/latest", latest.dump());
        serveFile(purpurJarPath(v), body);
    }
}

std::string FakeVersionServices::purpurJarPath(const std::string& version) {
    return std::string(kPurpurProjectPath) + "/" + version + "/" + kPurpurBuild + "/download";
}
std::string FakeVersionServices::purpurJarBody(const std::string& version) { return "purpur jar " + version; }

// Game entries are only version plus stable, with no Maven coordinate.
void FakeVersionServices::setFabricGames(std::vector<FakeFabricEntry> entries) {
    json out = json::array();
    for (const auto& e : entries) out.push_back({{"version", e.version}, {"stable", e.stable}});
    http_.replyJSON(kFabricGamesPath, out.dump());
}

void FakeVersionServices::setFabricLoaders(std::vector<FakeFabricEntry> entries) {
    http_.replyJSON(kFabricLoadersPath, fabricEntries(entries, "fabric-loader").dump());
}

// Starts from the loader shape, removes separator and build, and adds a jar URL under
// /net/fabricmc/fabric-installer/<version>/ on this server.
void FakeVersionServices::setFabricInstallers(std::vector<FakeFabricEntry> entries) {
    json out = fabricEntries(entries, "fabric-installer");
    for (auto& e : out) {
        e.erase("separator");
        e.erase("build");
        e["url"] = url("/net/fabricmc/fabric-installer/" + e["version"].get<std::string>() + "/fabric-installer.jar");
    }
    http_.replyJSON(kFabricInstallerPath, out.dump());
}

// Nested under the loader list path, for example
// "/v2/versions/loader/1.21.4/0.16.9/1.0.1/server/jar".
std::string FakeVersionServices::fabricServerJarPath(const std::string& game, const std::string& loader,
                                                     const std::string& installer) {
    return std::string(kFabricLoadersPath) + "/" + game + "/" + loader + "/" + installer + "/server/jar";
}

void FakeVersionServices::setFabricServerJar(const std::string& game, const std::string& loader,
                                             const std::string& installer, const std::string& body) {
    serveFile(fabricServerJarPath(game, loader, installer), body);
}

// "neoforge" uses the NeoForged layout under "/releases". Any other loader name falls to the Forge
// layout, so "forge" with "1.20.1-47.3.0" gives
// "/net/minecraftforge/forge/1.20.1-47.3.0/forge-1.20.1-47.3.0-installer.jar".
std::string FakeVersionServices::installerPath(const std::string& loader, const std::string& version) {
    if (loader == "neoforge")
        return "/releases/net/neoforged/neoforge/" + version + "/neoforge-" + version + "-installer.jar";
    return "/net/minecraftforge/forge/" + version + "/forge-" + version + "-installer.jar";
}

// The ".sha1" file beside the jar holds only the hex SHA-1 of the given body, served as
// text/plain.
void FakeVersionServices::setInstaller(const std::string& loader, const std::string& version, const std::string& body) {
    const std::string path = installerPath(loader, version);
    serveFile(path, body);
    FakeReply sha1;
    sha1.body = hexDigest(DigestAlgo::Sha1, body);
    sha1.contentType = "text/plain";
    http_.reply(path + ".sha1", std::move(sha1));
}

void FakeVersionServices::setBuildTools(const std::string& body) { serveFile(kBuildToolsPath, body); }

void FakeVersionServices::setForgeVersions(std::vector<std::string> versions) {
    FakeReply r;
    r.body = mavenMetadata("net.minecraftforge", "forge", versions);
    r.contentType = "text/xml";
    http_.reply(kForgeMetadataPath, std::move(r));
}

// `homepage` points back at this server, and `promos` becomes a JSON object keyed like
// "1.20.1-recommended".
void FakeVersionServices::setForgePromotions(std::map<std::string, std::string> promos) {
    json doc = {{"homepage", url("/")}, {"promos", promos}};
    http_.replyJSON(kForgePromotionsPath, doc.dump());
}

void FakeVersionServices::setNeoforgeVersions(std::vector<std::string> versions) {
    FakeReply r;
    r.body = mavenMetadata("net.neoforged", "neoforge", versions);
    r.contentType = "text/xml";
    http_.reply(kNeoforgeMetadataPath, std::move(r));
}

// Returns an absolute URL on this server, because GitHub release assets carry full download
// addresses.
std::string FakeVersionServices::arclightAssetUrl(const std::string& tag, const std::string& name) const {
    return url(std::string("/") + kArclightOwner + "/Arclight/releases/download/" + tag + "/" + name);
}

void FakeVersionServices::setArclightReleases(std::vector<FakeArclightRelease> releases) {
    json list = json::array();
    // Ids count down from 1000 in list order, so with the newest first the newest release has the
    // highest id: 1000, then 999, and so on.
    int id = 1000;
    for (const auto& r : releases) {
        json assets = json::array();
        for (const auto& name : r.assets) {
            const std::string body = "arclight " + name;
            const std::string address = arclightAssetUrl(r.tag, name);
            // `serveFile` takes a path, so the server's base is cut off the front of the absolute
            // URL; this relies on `url(path)` being `base()` followed by the path.
            serveFile(address.substr(http_.base().size()), body);
            assets.push_back({{"name", name},
                              {"content_type", "application/java-archive"},
                              {"size", body.size()},
                              {"digest", "sha256:" + hexDigest(DigestAlgo::Sha256, body)},
                              {"browser_download_url", address}});
        }
        // Draft and prerelease flags pass through as given; filtering them out is left to the code
        // under test.
        list.push_back({{"id", id--},
                        {"tag_name", r.tag},
                        {"name", r.tag},
                        {"draft", r.draft},
                        {"prerelease", r.prerelease},
                        {"assets", assets}});
    }
    http_.replyJSON(kArclightReleasesPath, list.dump());
}

// Content-addressed like the asset download service: a SHA-1 starting "ab" gives "/ab/<full
// hash>".
std::string FakeVersionServices::assetPath(const std::string& body) {
    const std::string hash = hexDigest(DigestAlgo::Sha1, body);
    return "/" + hash.substr(0, 2) + "/" + hash;
}

// "minecraft/sounds.json" is always indexed and served, so the index is never empty. Each object's
// hash and size come from the body served at `assetPath`.
void FakeVersionServices::setKoreanLanguage(std::optional<std::string> koKr) {
    const std::string sound = "{\"sounds\": {}}";
    json objects = {{"minecraft/sounds.json", {{"hash", hexDigest(DigestAlgo::Sha1, sound)}, {"size", sound.size()}}}};
    http_.replyJSON(assetPath(sound), sound);
    // With `nullopt` the Korean entry is left out of the index and nothing is served for it.
    if (koKr) {
        objects["minecraft/lang/ko_kr.json"] = {{"hash", hexDigest(DigestAlgo::Sha1, *koKr)}, {"size", koKr->size()}};
        http_.replyJSON(assetPath(*koKr), *koKr);
    }
    // Written last, so it lists exactly the objects registered by this call.
    http_.replyJSON(kAssetIndexPath, json{{"objects", objects}}.dump());
}

}  // namespace bv::test
