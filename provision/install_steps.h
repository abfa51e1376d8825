// The per-type steps of an installation and what they share. Internal to
// provision/install*.cpp.
#pragma once

#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "core/manager_config.h"
#include "server/server.h"

namespace bv {

namespace fs = std::filesystem;

// What one installation works with: the server, its record as the install
// began, its folder and the Java executable it runs on.
struct InstallJob {
    Server& server;
    ServerConfig cfg;
    fs::path dir;
    fs::path java;
};

// What a type's step leaves behind for the common end.
struct InstallPlan {
    std::vector<std::string> launch;
    std::string loaderVersion;
    // The program-wide Spigot build lock, kept until the installation ends.
    std::unique_lock<std::mutex> buildLock;
};

// downloadFileH with the console line and the progress bar of `name`.
Status fetchShown(Server& server, std::string_view name, std::string_view url, const fs::path& dest,
                  std::string_view expect = {});
// "-jar <file>"
std::vector<std::string> jarLaunch(std::string file);

Result<InstallPlan> installPaper(InstallJob& job);
Result<InstallPlan> installPurpur(InstallJob& job);
Result<InstallPlan> installVanilla(InstallJob& job);
Result<InstallPlan> installFabric(InstallJob& job);
Result<InstallPlan> installForgeLike(InstallJob& job);  // forge and neoforge
Result<InstallPlan> installArclight(InstallJob& job);
Result<InstallPlan> installSpigot(InstallJob& job);

}  // namespace bv
