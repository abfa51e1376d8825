/*
 * Maps add-on kind names to Korean labels and finds the folder for a kind in a given server.
 * Datapacks use the enabled folder from datapackDirs; every other kind must appear in addonKindsOf
 * for the server's type and mod loader, and then becomes the subfolder of the same name.
 */
#include "content/addon_kinds.h"

#include <algorithm>

#include <fmt/format.h>

#include "content/datapacks.h"
#include "server/catalogue.h"
#include "server/server.h"

namespace bv {

std::string kindLabel(std::string_view kind) {
    if (kind == "plugins") return "플러그인";
    if (kind == "mods") return "모드";
    if (kind == "datapacks") return "데이터팩";
    if (kind == "resourcepack") return "리소스팩";
    return std::string(kind);
}

Result<fs::path> addonDir(const Server& server, std::string_view kind) {
    if (kind.empty()) return fail(badRequest("kind 값이 필요합니다"));
    if (kind == "datapacks") {
        auto dirs = datapackDirs(server);
        if (!dirs) return fail(dirs.error());
        return dirs->enabled;
    }
    const ServerConfig c = server.config();
    const auto kinds = addonKindsOf(c.type, c.modLoader);
    // A kind missing from the server's list, such as "mods" where only plugins are taken, fails as
    // BadRequest with its label in the message.
    if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
        return fail(Error(fmt::format("이 서버는 {}를 지원하지 않습니다", kindLabel(kind))).tag(BadRequest{}));
    return server.dir() / kind;
}

}  // namespace bv
