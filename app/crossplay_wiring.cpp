/*
 * Hands crossplay the Paper version ids, a ViaVersion installer through Modrinth and a way to
 * prune add-on index entries. It registers the enable and refresh hooks, and refreshes crossplay
 * after each restore. crossplayBeforeLaunch is the start-time part.
 */
#include "app/crossplay_wiring.h"

#include <iterator>

#include "content/addon_index.h"
#include "content/backups.h"
#include "content/modrinth_install.h"
#include "net/crossplay.h"
#include "provision/crossplay_hook.h"
#include "provision/versions.h"

namespace bv {

namespace {

// ViaVersion on Modrinth.
constexpr const char* kViaVersionProject = "P1OZGk5p";

}  // namespace

void wireCrossplay() {
    setCrossplaySupport({
        .paperVersions = []() -> Result<std::vector<std::string>> {
            // Paper version records are reduced to their ids; a lookup error passes through
            // unchanged.
            auto versions = paperVersions();
            if (!versions) return std::unexpected(versions.error());
            std::vector<std::string> ids;
            for (const auto& v : *versions) ids.push_back(v.id);
            return ids;
        },
        .installViaVersion = [](Server& server) -> Status {
            auto installed = installModrinth(server, "plugins", kViaVersionProject, true);
            if (!installed) return fail(installed.error());
            return {};
        },
        .dropIndexEntries = [](Server& server, const std::function<bool(const std::string&)>& drop) -> Status {
            // drop sees each index key, and entries for which it answers true are erased.
            return updateIndex(server, [&](AddonIndex& index) { std::erase_if(index, [&](const auto& e) { return drop(e.first); }); });
        },
    });
    setCrossplayHooks({.enable = enableCrossplay, .refresh = refreshCrossplay});
    setAfterServerRestore(refreshCrossplay);
}

void crossplayBeforeLaunch(Server& server) {
    // Bedrock servers skip crossplay. The Geyser transport warning follows only when the crossplay
    // port is above zero.
    if (server.isBedrock()) return;
    refreshCrossplay(server);
    if (server.crossplayNet().port > 0) warnGeyserTransport(server);
}

}  // namespace bv
