#include "app/state_routes.h"

#include "api/writers.h"
#include "core/paths.h"
#include "core/product.h"
#include "platform/platform.h"
#include "server/catalogue.h"
#include "provision/java_runtimes.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

constexpr const char* kOs = "linux";

int64_t totalRamMB() {
    const uint64_t bytes = platform::totalMemoryBytes();
    return bytes == 0 ? 8192 : static_cast<int64_t>(bytes / 1048576);
}

ojson appInfo(App& app) {
    ojson info = ojson::object();
    info["base"] = pathText(app.base());
    info["cpus"] = platform::logicalProcessorCount();
    info["name"] = kProductName;
    info["os"] = kOs;
    info["totalRam"] = totalRamMB();
    info["version"] = kProductVersion;
    info["warning"] = app.warning();
    return info;
}

// The tunnel agent and UPnP mappings are not built yet: no agent file can
// exist and no mapping has been made.
ojson tunnelStatus() {
    ojson t = ojson::object();
    t["playit"] = "";
    t["playitErr"] = "";
    t["upnpMaps"] = ojson::array();
    t["lanIPs"] = ojson::array();
    t["os"] = kOs;
    return t;
}

}  // namespace

ojson stateSnapshot(App& app) {
    ojson state = ojson::object();
    state["app"] = appInfo(app);
    state["java"] = toJSON(installedJava(app.base()));
    ojson servers = ojson::array();
    for (const auto& server : app.list()) servers.push_back(server->summary());
    state["servers"] = std::move(servers);
    state["tunnel"] = tunnelStatus();
    ojson types = ojson::array();
    for (const typeInfo* row : catalogueRows()) types.push_back(toJSON(*row));
    state["types"] = std::move(types);
    return state;
}

void getState(App& app, const httplib::Request&, httplib::Response& res) { writeJSON(res, stateSnapshot(app)); }

}  // namespace bv
