// Fabric's meta service: game versions, loaders and the installer.
#include "core/cache.h"
#include "core/settings.h"
#include "provision/versions_common.h"

namespace bv {

using nlohmann::json;
using namespace versions_detail;

namespace {

// One entry of a meta list; an entry without "stable" counts as unstable.
struct fabricVer {
    std::string version;
    bool stable = false;
};

std::vector<fabricVer> parseEntries(const json& doc) {
    std::vector<fabricVer> out;
    for (const auto& e : doc.get<std::vector<json>>()) out.push_back({textField(e, "version"), e.value("stable", false)});
    return out;
}

std::string metaUrl(const char* path) { return setting(Setting::FabricMetaUrl) + path; }

Result<std::vector<fabricVer>> fetchEntries(const char* path) {
    return fetchParsed<std::vector<fabricVer>>(metaUrl(path), parseEntries);
}

}  // namespace

Result<std::vector<VersionOption>> fabricGames() {
    // Cached for 20 minutes. Only stable game versions are offered, in the order the service lists
    // them.
    return cached<std::vector<VersionOption>>("fabric-games", 20min, []() -> Result<std::vector<VersionOption>> {
        auto entries = fetchEntries("/v2/versions/game");
        if (!entries) return std::unexpected(entries.error());
        std::vector<VersionOption> out;
        for (const auto& e : *entries)
            if (e.stable) out.push_back(stableOption(e.version));
        return out;
    });
}

Result<std::vector<VersionOption>> fabricLoaders() {
    return cached<std::vector<VersionOption>>("fabric-loaders", 20min, []() -> Result<std::vector<VersionOption>> {
        auto entries = fetchEntries("/v2/versions/loader");
        if (!entries) return std::unexpected(entries.error());
        std::vector<VersionOption> out;
        // Every unstable loader is tagged beta, and the tag is replaced below if the loader ends
        // up first.
        for (const auto& e : *entries) out.push_back({e.version, "", e.stable, e.stable ? "" : kTagBeta, "", ""});
        stableFirst(out);
        // After the partition, the first entry is the first stable loader. If none is stable, a
        // beta is recommended and its beta tag is overwritten.
        if (!out.empty()) out.front().tag = kTagRecommended;
        return out;
    });
}

// Not cached, so each call fetches the list again. An empty list fails; otherwise the first stable
// installer is used, else the first listed one.
Result<std::string> fabricInstaller() {
    auto entries = fetchEntries("/v2/versions/installer");
    if (!entries) return std::unexpected(entries.error());
    if (entries->empty()) return fail("Fabric 설치기 정보를 찾을 수 없습니다");
    for (const auto& e : *entries)
        if (e.stable) return e.version;
    return entries->front().version;
}

}  // namespace bv
