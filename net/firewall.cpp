/*
 * Works out what the firewall must admit: existing program files, from runtimes first and then
 * each server's program, plus each forwarded port paired with its server's program. It then asks
 * the platform layer to check or allow those targets, using helper programs named in settings.
 * Allow failures are turned into user messages by kind.
 */
#include "net/firewall.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "core/paths.h"
#include "core/settings.h"
#include "core/text.h"
#include "net/server_ports.h"
#include "platform/platform.h"
#include "server/server.h"

namespace bv {

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The helper program paths are read from settings on every call.
platform::FirewallTools tools() {
    return {setting(Setting::UfwProgram), setting(Setting::FirewallCmdProgram), setting(Setting::PkexecProgram)};
}

// The program a server runs: its Java path, or a Bedrock server's own program.
fs::path serverProgram(const Server& server) {
    if (server.isBedrock()) return server.dir() / platform::bedrockExeName();
    return server.config().javaPath;
}

void addPath(std::vector<fs::path>& out, const fs::path& path) {
    std::error_code ec;
    // Empty, relative, missing and non-regular paths are skipped. Errors from the file check count
    // as missing.
    if (path.empty() || !path.is_absolute() || !fs::is_regular_file(path, ec)) return;
    // Duplicates are found ignoring ASCII case, and the first spelling seen is kept.
    const std::string key = lowerAscii(pathText(path));
    if (std::ranges::any_of(out, [&](const fs::path& p) { return lowerAscii(pathText(p)) == key; })) return;
    out.push_back(path);
}

}  // namespace

std::vector<fs::path> firewallPaths(const std::vector<fs::path>& runtimes,
                                    const std::vector<std::shared_ptr<Server>>& servers) {
    std::vector<fs::path> out;
    for (const auto& r : runtimes) addPath(out, r);
    for (const auto& s : servers) addPath(out, serverProgram(*s));
    return out;
}

std::vector<platform::FirewallTarget> firewallTargets(const std::vector<fs::path>& runtimes,
                                                      const std::vector<std::shared_ptr<Server>>& servers) {
    std::vector<platform::FirewallTarget> out;
    // Port 0 with an empty protocol is the entry for the whole program.
    for (const auto& path : firewallPaths(runtimes, servers)) out.push_back({path, 0, ""});
    for (const auto& s : servers) {
        const fs::path program = serverProgram(*s);
        for (const UpnpPort& p : forwardPorts(*s)) {
            platform::FirewallTarget t{program, p.port, p.proto};
            // A program, port and protocol combination already present is not added twice.
            if (std::ranges::find(out, t) == out.end()) out.push_back(std::move(t));
        }
    }
    return out;
}

std::string firewallState(const std::vector<platform::FirewallTarget>& targets) {
    return std::string(platform::firewallStateText(platform::firewallState(targets, tools(), 15s)));
}

Status firewallAllow(const std::vector<platform::FirewallTarget>& targets) {
    if (targets.empty()) return fail("아직 설치된 서버 프로그램이 없습니다. 서버를 한 번 시작한 뒤 다시 시도하세요");
    auto done = platform::firewallAllow(targets, tools(), 60s);
    if (done) return {};
    using Kind = platform::AllowFailure::Kind;
    // `failed` falls through to the generic message, which carries the platform's own text.
    switch (done.error().kind) {
        case Kind::cancelled: return fail("관리자 권한 요청을 취소했습니다");
        case Kind::refused: return fail("관리자 권한을 받지 못했습니다. 관리자 계정의 암호를 입력해 다시 시도하세요");
        case Kind::timedOut: return fail("관리자 권한 요청에 60초 안에 답이 없었습니다. 다시 눌러 주세요");
        case Kind::failed: break;
    }
    return fail("방화벽 설정을 실행하지 못했습니다: " + done.error().what);
}

}  // namespace bv
