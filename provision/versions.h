// The installable versions of every server type, fetched live from the
// services that publish them, cached, filtered, badged and sorted newest
// first; plus the records of those services that installation needs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

// Badges shown next to a version.
inline constexpr const char* kTagRecommended = "추천";
inline constexpr const char* kTagLatest = "최신";
inline constexpr const char* kTagBeta = "베타";
inline constexpr const char* kTagLatestBeta = "최신(베타)";
inline constexpr const char* kTagPreRelease = "테스트판";

struct VersionOption {
    std::string id;     // what gets installed: a game, loader or build version
    std::string label;  // display label (Arclight: the release tag)
    bool stable = false;
    std::string tag;    // one of the kTag* badges, or empty
    std::string url;    // download address of the build; stays inside the program
    std::string expect; // the publisher's checksum of that file for downloadFileH ("sha256:<hex>"), or empty
};

// {"id", "label"?, "stable", "tag"?}; the download address is left out.
nlohmann::ordered_json toJSON(const VersionOption& option);
nlohmann::ordered_json toJSON(const std::vector<VersionOption>& options);

// True for "1.21.4" and "26.1": digits with at least one dot, nothing else.
bool isPlainRelease(std::string_view text);

// ---- The game maker's version manifest and descriptors ----

struct mojangManifestEntry {
    std::string id;
    std::string type;  // "release", "snapshot", "old_beta", ...
    std::string url;   // the version's descriptor
    std::string releaseTime;
};
struct mojangManifest {
    std::string latestRelease;
    std::string latestSnapshot;
    std::vector<mojangManifestEntry> versions;  // newest first
};
struct mojangDownload {
    std::string sha1;
    std::string url;
    std::int64_t size = 0;
};
struct mojangAssetIndex {
    std::string id;
    std::string url;
};
struct mojangVersion {
    int javaMajorVersion = 0;  // 0 when the descriptor names none
    mojangDownload server;     // empty url: no official server file
    mojangAssetIndex assetIndex;
};

Result<mojangManifest> getMojangManifest();
// The descriptor of a version of the manifest (exact id).
Result<mojangVersion> getMojangVersion(const std::string& id);
// The manifest's releases, newest first.
Result<std::vector<VersionOption>> mojangReleases();

// ---- Paper and Purpur ----

struct fillDownload {
    std::string name;
    std::string url;
    std::map<std::string, std::string> checksums;  // algorithm -> hex digest
};
struct fillBuild {
    int id = 0;
    std::string channel;  // "STABLE", "BETA", "ALPHA", ...
    std::map<std::string, fillDownload> downloads;  // e.g. "server:default"
};

Result<std::vector<VersionOption>> paperVersions();
// The newest stable build of a game version, else its newest build.
Result<fillBuild> paperBuild(const std::string& version);
Result<std::vector<VersionOption>> purpurVersions();

struct purpurBuild {
    std::string build;  // "2416"
    std::string md5;    // of the build's jar, hex; empty when the API gives none
};
// The newest build of a game version.
Result<purpurBuild> purpurLatest(const std::string& version);
// Where that build's jar is downloaded.
std::string purpurDownloadUrl(const std::string& version, const std::string& build);

// ---- Fabric ----

Result<std::vector<VersionOption>> fabricGames();
// Stable loaders first, the first one badged as recommended.
Result<std::vector<VersionOption>> fabricLoaders();
// The installer version to ask the server jar for.
Result<std::string> fabricInstaller();

// ---- Maven repositories: Forge and NeoForge ----

// The <version> elements of a maven-metadata.xml, in document order.
Result<std::vector<std::string>> mavenVersions(const std::string& url);
// What downloadFileH should check an artifact against: "sha1:" and the hex
// the repository keeps next to it (<artifact>.sha1); empty when the
// repository has none (404).
Result<std::string> mavenChecksum(const std::string& artifactUrl);

// The game version a NeoForge version is built for ("21.1.77" -> "1.21.1",
// "26.1.2.4" -> "26.1.2"); empty when it cannot tell.
std::string neoforgeMC(std::string_view version);

// Builds grouped by game version; both levels newest first.
struct VersionGroups {
    std::map<std::string, std::vector<VersionOption>> byGame;
    std::vector<std::string> games;  // newest first
};

Result<VersionGroups> forgeAll();
Result<VersionGroups> neoforgeAll();

// ---- Arclight (releases on GitHub) ----

struct ghAsset {
    std::string name;
    std::string browserDownloadUrl;
    std::int64_t size = 0;
    std::string digest;  // "sha256:<hex>" on newer releases, else empty
};
struct ghRelease {
    std::string tagName;
    bool prerelease = false;
    bool draft = false;
    std::vector<ghAsset> assets;
};

// loader: "forge", "fabric" or "neoforge". Each build carries its jar's URL.
Result<VersionGroups> arclightAll(std::string_view loader);

// ---- Per server type ----

// The game versions offered for a server type; an unknown (or empty) type
// fails with "알 수 없는 서버 종류: <type>".
Result<std::vector<VersionOption>> listGameVersions(std::string_view type);
// The loader or build versions of a type for one game version; empty for a
// type without loader choice.
Result<std::vector<VersionOption>> listLoaderVersions(std::string_view type, const std::string& gameVersion);

// The Bedrock list lives with the Bedrock server support, which hands it in
// here at start-up.
using VersionSource = std::function<Result<std::vector<VersionOption>>()>;
void setBedrockVersionSource(VersionSource source);

// ---- Java ----

// The Java major version a game version needs: the descriptor's, rounded up
// to a long-term line; without a descriptor (offline, unknown or empty
// version) a fixed rule by game version.
int javaForMC(const std::string& gameVersion);
// javaForMC kept for an hour per game version.
int javaForMCCached(const std::string& gameVersion);

}  // namespace bv
