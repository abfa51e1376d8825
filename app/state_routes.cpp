#include "app/state_routes.h"

#include "api/writers.h"
#include "core/json_text.h"
#include "core/paths.h"
#include "core/product.h"
#include "core/settings.h"
#include "platform/platform.h"
#include "server/catalogue.h"
#include "provision/java_runtimes.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

const std::string_view kOs = platform::osName();

int64_t totalRamMB() {
    const uint64_t bytes = platform::totalMemoryBytes();
    return bytes == 0 ? 8192 : static_cast<int64_t>(bytes / 1048576);
}

ojson appInfo(App& app) {
    // Facts of the machine, read once.
    static const unsigned cpus = platform::logicalProcessorCount();
    static const int64_t ramMB = totalRamMB();
    ojson info = ojson::object();
    info["base"] = pathText(app.base());
    info["cpus"] = cpus;
    info["ipCheckPage"] = setting(Setting::IpCheckPageUrl);
    info["name"] = kProductName;
    info["os"] = kOs;
    info["totalRam"] = ramMB;
    info["version"] = kProductVersion;
    info["warning"] = app.warning();
    return info;
}

}  // namespace

std::string stateText(App& app) {
    // Fixed for the life of the program.
    static const std::string types = [] {
        ojson rows = ojson::array();
        for (const typeInfo* row : catalogueRows()) rows.push_back(toJSON(*row));
        return encodeJSON(rows);
    }();
    // The installed runtimes are read from disk each time: a runtime folder
    // can appear or go by other means than this program's own installs.
    std::string text = "{\"app\":" + encodeJSON(appInfo(app));
    text += ",\"java\":";
    text += encodeJSON(toJSON(installedJava(app.base())));
    text += ",\"servers\":[";
    bool first = true;
    for (const auto& server : app.list()) {
        if (!first) text += ',';
        first = false;
        text += server->summaryText();
    }
    text += "],\"tunnel\":";
    text += encodeJSON(app.tunnels().status());
    text += ",\"types\":";
    text += types;
    text += '}';
    return text;
}

void getState(App& app, const httplib::Request&, httplib::Response& res) { writeEncodedJSON(res, stateText(app)); }

}  // namespace bv
