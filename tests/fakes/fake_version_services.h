// The services that publish server software, on one loopback server: the
// game maker's manifest and version descriptors, PaperMC Fill v3, Purpur v2,
// Fabric meta v2, the Forge and NeoForged Maven repositories with Forge's
// promotions, and GitHub releases of Arclight. Starts with a small realistic
// catalogue; the setters replace one service's documents. While it lives,
// every version-service setting (BV_*) points at it.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/fakes/fake_http_server.h"

namespace bv::test {

struct FakeGameVersion {
    std::string id;
    std::string type = "release";  // "snapshot", "old_beta", "old_alpha"
    int javaMajor = 21;            // 0: the descriptor names no Java version
    bool serverJar = true;         // false: the descriptor has no server download
};

struct FakePaperBuild {
    int id = 0;
    std::string channel = "STABLE";
    std::string body = {};  // the jar's bytes; empty: a small placeholder text
};

struct FakeFabricEntry {
    std::string version;
    bool stable = true;
};

struct FakeArclightRelease {
    std::string tag;
    bool prerelease = false;
    bool draft = false;
    std::vector<std::string> assets;  // file names, each served for download with its SHA-256 as "digest"
};

class FakeVersionServices {
public:
    static constexpr const char* kArclightOwner = "arclight-owner";
    static constexpr const char* kManifestPath = "/mc/game/version_manifest_v2.json";
    static constexpr const char* kPaperProjectPath = "/v3/projects/paper";
    static constexpr const char* kPurpurProjectPath = "/v2/purpur";
    static constexpr const char* kFabricGamesPath = "/v2/versions/game";
    static constexpr const char* kFabricLoadersPath = "/v2/versions/loader";
    static constexpr const char* kFabricInstallerPath = "/v2/versions/installer";
    static constexpr const char* kForgeMetadataPath = "/net/minecraftforge/forge/maven-metadata.xml";
    static constexpr const char* kForgePromotionsPath = "/net/minecraftforge/forge/promotions_slim.json";
    static constexpr const char* kNeoforgeMetadataPath = "/releases/net/neoforged/neoforge/maven-metadata.xml";
    static constexpr const char* kArclightReleasesPath = "/repos/arclight-owner/Arclight/releases";
    static constexpr const char* kBuildToolsPath = "/jenkins/job/BuildTools/lastSuccessfulBuild/artifact/target/BuildTools.jar";

    FakeVersionServices();
    ~FakeVersionServices();  // restores the settings
    FakeVersionServices(const FakeVersionServices&) = delete;
    FakeVersionServices& operator=(const FakeVersionServices&) = delete;

    // For canned failures (http().replyJSON(path, "...", 500)) and hit counts.
    FakeHttpServer& http() { return http_; }
    std::string url(const std::string& path) const { return http_.url(path); }

    // Newest first, as the manifest lists them. Each gets a descriptor and,
    // unless told otherwise, a server jar whose SHA-1 the descriptor carries.
    void setGameVersions(std::vector<FakeGameVersion> versions);
    static std::string descriptorPath(const std::string& id);
    static std::string serverJarBody(const std::string& id);
    static std::string serverJarPath(const std::string& id);

    // Version group -> versions, as the Paper project lists them.
    void setPaperVersions(std::map<std::string, std::vector<std::string>> groups);
    // The builds of one Paper version, each with a "server:default" jar whose
    // SHA-256 the build carries.
    void setPaperBuilds(const std::string& version, std::vector<FakePaperBuild> builds);
    static std::string paperBuildsPath(const std::string& version);
    static std::string paperJarName(const std::string& version, int build);
    static std::string paperJarBody(const std::string& version, int build);

    // Each version also gets its latest build (kPurpurBuild, with the jar's
    // MD5) and that build's jar (purpurJarBody).
    static constexpr const char* kPurpurBuild = "2416";
    void setPurpurVersions(std::vector<std::string> versions);
    static std::string purpurJarPath(const std::string& version);
    static std::string purpurJarBody(const std::string& version);

    void setFabricGames(std::vector<FakeFabricEntry> entries);
    void setFabricLoaders(std::vector<FakeFabricEntry> entries);
    void setFabricInstallers(std::vector<FakeFabricEntry> entries);
    // The launcher jar of one game, loader and installer version.
    static std::string fabricServerJarPath(const std::string& game, const std::string& loader,
                                           const std::string& installer);
    void setFabricServerJar(const std::string& game, const std::string& loader, const std::string& installer,
                            const std::string& body);

    void setForgeVersions(std::vector<std::string> versions);
    // "1.20.1-recommended" -> "47.3.0"
    void setForgePromotions(std::map<std::string, std::string> promos);
    void setNeoforgeVersions(std::vector<std::string> versions);
    // The installer jar of a loader version ("forge" or "neoforge"), served
    // with the given bytes (tests serve the fake installer program) and its
    // SHA-1 beside it as <jar>.sha1, as Maven repositories keep it.
    static std::string installerPath(const std::string& loader, const std::string& version);
    void setInstaller(const std::string& loader, const std::string& version, const std::string& body);
    // BuildTools.jar on the Spigot build server (also pointed at this fake).
    void setBuildTools(const std::string& body);

    // The asset index every version descriptor names, listing the Korean
    // language file with `koKr` as its body (served from the asset download
    // service, also pointed at this fake); nullopt: an index without it.
    static constexpr const char* kAssetIndexPath = "/v1/assets/19.json";
    void setKoreanLanguage(std::optional<std::string> koKr);
    static std::string assetPath(const std::string& body);

    // Newest first, as GitHub lists them.
    void setArclightReleases(std::vector<FakeArclightRelease> releases);
    std::string arclightAssetUrl(const std::string& tag, const std::string& name) const;

private:
    void serveFile(const std::string& path, const std::string& body);

    FakeHttpServer http_;
    std::vector<std::pair<std::string, std::optional<std::string>>> savedEnv_;
};

}  // namespace bv::test
