/*
 * Removes an "--onlyCheckJava" switch from a server's stored launch arguments, preferring a fresh
 * parse of the run script when that parse is free of it, then stores, saves and logs the result.
 */
#include "server/repair_launch.h"

#include <algorithm>

#include <fmt/ranges.h>

#include "core/text.h"
#include "server/run_script.h"

namespace bv {

namespace {

bool isCheckOnly(const std::string& arg) { return lowerAscii(arg) == "--onlycheckjava"; }

bool hasCheckOnly(const std::vector<std::string>& args) { return std::any_of(args.begin(), args.end(), isCheckOnly); }

}  // namespace

void repairLaunch(Server& server) {
    std::vector<std::string> launch = server.config().launch;
    if (!hasCheckOnly(launch)) return;
    // A script that fails to parse, or still holds the switch, leaves only the stored arguments to
    // filter.
    if (auto parsed = parseRunScript(server.dir()); parsed && !hasCheckOnly(*parsed))
        launch = std::move(*parsed);
    else
        std::erase_if(launch, isCheckOnly);
    server.updateConfig([&](ServerConfig& c) { c.launch = launch; });
    server.host().saveOrWarn();
    server.sys("서버 실행 명령을 고쳤습니다 (Java 확인만 하고 끝나던 문제): {}", fmt::join(launch, " "));
}

}  // namespace bv
