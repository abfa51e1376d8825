// What Spigot builds leave behind (BuildTools working folders and JDKs),
// listed with their sizes for the Java dialog and deleted on request.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "server/server_host.h"

namespace bv {

struct SpigotTool {
    std::string kind;   // "cache" or "jdk"
    std::string label;
    std::filesystem::path path;
    int64_t size = 0;
    bool outside = false;  // a working folder outside the data folder
};
nlohmann::ordered_json toJSON(const SpigotTool& tool);
nlohmann::ordered_json toJSON(const std::vector<SpigotTool>& tools);

// Build folders that exist and are not empty, then runtime/jdk-* in name order.
std::vector<SpigotTool> spigotTools(const std::filesystem::path& base);
bool hasSpigotServer(const ServerHost& host);
// Refuses while a build runs or an active server uses one of the JDKs.
Status deleteSpigotTools(ServerHost& host);

}  // namespace bv
