// Which list answers for which server type.
#include <mutex>

#include <fmt/format.h>

#include "core/version_compare.h"
#include "provision/versions_common.h"

namespace bv {

using namespace versions_detail;

namespace {

using Options = std::vector<VersionOption>;

// These function-local statics are created on first use.
std::mutex& bedrockMutex() {
    static std::mutex mu;
    return mu;
}
VersionSource& bedrockSource() {
    static VersionSource source;
    return source;
}

Result<Options> bedrockVersions() {
    VersionSource source;
    {
        std::lock_guard lock(bedrockMutex());
        // The source is copied under the lock and called outside it, so a slow fetch does not
        // block setBedrockVersionSource.
        source = bedrockSource();
    }
    // Until the Bedrock support has handed in its source, the list fails with an update hint.
    if (!source)
        return fail("베드락 서버 버전 목록을 아직 가져올 수 없습니다. 프로그램을 최신 버전으로 업데이트해 주세요");
    return source();
}

Result<Options> gamesOf(const Result<VersionGroups>& groups) {
    if (!groups) return std::unexpected(groups.error());
    return gameOptions(*groups);
}

Result<Options> buildsOf(const Result<VersionGroups>& groups, const std::string& game) {
    if (!groups) return std::unexpected(groups.error());
    auto it = groups->byGame.find(game);
    // A game version without builds gives an empty list, not an error.
    return it == groups->byGame.end() ? Options{} : it->second;
}

Result<Options> spigotVersions() {
    auto releases = mojangReleases();
    if (!releases) return releases;
    // Versions below 1.8 by cmpVer are dropped from the game maker's release list.
    std::erase_if(*releases, [](const VersionOption& o) { return cmpVer(o.id, "1.8") < 0; });
    return releases;
}

// "arclight-forge" -> "forge"; empty for any other type.
std::string_view arclightLoader(std::string_view type) {
    constexpr std::string_view prefix = "arclight-";
    if (!type.starts_with(prefix)) return {};
    type.remove_prefix(prefix.size());
    // "arclight-forge" gives "forge". "arclight-quilt" gives an empty result, so listGameVersions
    // falls through to the unknown-type failure.
    return type == "forge" || type == "fabric" || type == "neoforge" ? type : std::string_view();
}

}  // namespace

void setBedrockVersionSource(VersionSource source) {
    std::lock_guard lock(bedrockMutex());
    bedrockSource() = std::move(source);
}

Result<Options> listGameVersions(std::string_view type) {
    if (type == "paper") return paperVersions();
    if (type == "purpur") return purpurVersions();
    if (type == "spigot") return spigotVersions();
    if (type == "vanilla") return mojangReleases();
    if (type == "fabric") return fabricGames();
    if (type == "forge") return gamesOf(forgeAll());
    if (type == "neoforge") return gamesOf(neoforgeAll());
    // All three Arclight types share one release fetch and differ only in the loader filter.
    if (auto loader = arclightLoader(type); !loader.empty()) return gamesOf(arclightAll(loader));
    if (type == "bedrock") return bedrockVersions();
    // This is the only path that fails for a type, and the message names the type as it was
    // received.
    return fail(fmt::format("알 수 없는 서버 종류: {}", type));
}

Result<Options> listLoaderVersions(std::string_view type, const std::string& gameVersion) {
    if (type == "fabric") return fabricLoaders();
    if (type == "forge") return buildsOf(forgeAll(), gameVersion);
    if (type == "neoforge") return buildsOf(neoforgeAll(), gameVersion);
    if (auto loader = arclightLoader(type); !loader.empty()) return buildsOf(arclightAll(loader), gameVersion);
    // Unknown types also land here, and they get an empty list rather than the failure
    // listGameVersions gives.
    return Options{};
}

}  // namespace bv
