/*
 * Answers the item-list request with status 200 even on failure, reading the cache files from the
 * host's base folder under "cache".
 */
#include "content/item_routes.h"

#include "api/writers.h"
#include "server/server_host.h"

namespace bv {

void getItems(const httplib::Request&, httplib::Response& res, Server& server, const ItemSources& sources) {
    const std::string version = itemVersion(server.isBedrock(), server.config().mcVersion, sources);
    auto items = itemList(server.host().base() / "cache", version, sources);
    nlohmann::ordered_json answer = {{"items", items ? toJSON(*items) : nlohmann::ordered_json::array()}};
    // The error message is added beside an empty array, so the client always finds an items array.
    if (!items) answer["error"] = items.error().message();
    writeJSON(res, answer);
}

}  // namespace bv
