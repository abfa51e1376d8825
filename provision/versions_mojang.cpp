// The game maker's version manifest and the descriptor of each version.
#include <fmt/format.h>

#include "core/cache.h"
#include "core/settings.h"
#include "provision/versions_common.h"

namespace bv {

using nlohmann::json;
using namespace versions_detail;

namespace {

// Builds the manifest from the parsed document. The "latest" block is optional and read only when
// it is an object. "versions" is read with at(), so a document without it throws instead of giving
// an empty list. Entries keep the manifest's own order.
mojangManifest parseManifest(const json& doc) {
    mojangManifest m;
    if (auto latest = doc.find("latest"); latest != doc.end() && latest->is_object()) {
        m.latestRelease = textField(*latest, "release");
        m.latestSnapshot = textField(*latest, "snapshot");
    }
    for (const auto& v : doc.at("versions").get<std::vector<json>>())
        m.versions.push_back({textField(v, "id"), textField(v, "type"), textField(v, "url"), textField(v, "releaseTime")});
    return m;
}

// Every section of a version descriptor is optional. Each one is read only when it is an object,
// and a missing one leaves the default value. A missing majorVersion becomes 0, and a missing
// server size becomes 0.
mojangVersion parseDescriptor(const json& doc) {
    mojangVersion v;
    if (auto java = doc.find("javaVersion"); java != doc.end() && java->is_object())
        v.javaMajorVersion = java->value("majorVersion", 0);
    if (auto downloads = doc.find("downloads"); downloads != doc.end() && downloads->is_object()) {
        if (auto server = downloads->find("server"); server != downloads->end() && server->is_object())
            v.server = {textField(*server, "sha1"), textField(*server, "url"), server->value("size", std::int64_t{0})};
    }
    if (auto index = doc.find("assetIndex"); index != doc.end() && index->is_object())
        v.assetIndex = {textField(*index, "id"), textField(*index, "url")};
    return v;
}

}  // namespace

// One fetch of the whole manifest, wrapped in cached under the key "mojang-manifest" with a 30
// minute span. getMojangVersion and mojangReleases both go through this, so they share it.
Result<mojangManifest> getMojangManifest() {
    return cached<mojangManifest>("mojang-manifest", 30min, [] {
        return fetchParsed<mojangManifest>(setting(Setting::MojangMetaUrl) + "/mc/game/version_manifest_v2.json",
                                           parseManifest);
    });
}

Result<mojangVersion> getMojangVersion(const std::string& id) {
    // The cache key includes the id, so each version's descriptor is kept apart for 6 hours. The
    // descriptor URL comes from the manifest, so the manifest has to be fetched first.
    return cached<mojangVersion>("mojang-ver-" + id, 6h, [&id]() -> Result<mojangVersion> {
        auto manifest = getMojangManifest();
        if (!manifest) return std::unexpected(manifest.error());
        // Linear search for an exact id match; the first matching entry's url is fetched and
        // parsed as a descriptor.
        for (const auto& entry : manifest->versions)
            if (entry.id == id) return fetchParsed<mojangVersion>(entry.url, parseDescriptor);
        // An id the manifest does not list becomes a failure that names the id.
        return fail(fmt::format("마인크래프트 {} 버전을 찾을 수 없습니다", id));
    });
}

// Only entries whose type is exactly "release" are kept, in manifest order; no sorting happens
// here.
Result<std::vector<VersionOption>> mojangReleases() {
    auto manifest = getMojangManifest();
    if (!manifest) return std::unexpected(manifest.error());
    std::vector<VersionOption> out;
    for (const auto& entry : manifest->versions)
        if (entry.type == "release") out.push_back(stableOption(entry.id));
    return out;
}

}  // namespace bv
