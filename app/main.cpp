// Start-up and shutdown of the manager, in their fixed order.
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "api/http_server.h"
#include "api/static_files.h"
#include "app/app.h"
#include "core/manager_log.h"
#include "core/paths.h"
#include "core/product.h"
#include "core/random.h"
#include "app/routes.h"
#include "app/startup.h"
#include "app/bedrock_content.h"
#include "app/crossplay_wiring.h"
#include "app/session_end_wiring.h"
#include "bedrock/bedrock_install.h"
#include "bedrock/bedrock_versions.h"
#include "content/modrinth_install.h"
#include "provision/bedrock_hook.h"
#include "provision/modrinth_hook.h"
#include "provision/versions.h"
#include "platform/platform.h"
#include "shell/app_update.h"
#include "shell/desktop_ui.h"
#include "shell/instance.h"

namespace bv {
namespace {

// Private to the user from the first byte on: the address carries the token.
// Not flushed to disk: after a crash it names a program that is gone anyway,
// and the flushes would hold up the page on a slow disk.
void writeAddressFile(const fs::path& file, const std::string& address, ManagerLog& log) {
    if (auto written = platform::replaceFile(file, address, fs::perms(0600), platform::Durability::none); !written)
        log.line("address: " + written.error().what);
}

// The tray shows the page's icon from a file of its own.
fs::path writeTrayIcon(const fs::path& folder, ManagerLog& log) {
    for (const auto& file : embeddedWebFiles()) {
        if (file.name != "icon.png") continue;
        std::error_code ec;
        fs::create_directories(folder, ec);
        const fs::path icon = folder / "brightvane.png";
        if (auto written = platform::replaceFile(icon, std::string(file.data), fs::perms(0644), platform::Durability::none);
            !written) {
            log.line("tray icon: " + written.error().what);
            return {};
        }
        return icon;
    }
    return {};
}

std::string joinedWarning(const std::string& before, const std::string& loadError) {
    std::string text = before + " 설정 파일을 읽지 못했습니다: " + loadError;
    const auto first = text.find_first_not_of(' ');
    return first == std::string::npos ? "" : text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Creation, installation and the version list reach the Bedrock server
// support through these.
void wireBedrock() {
    setBedrockVersionSource([]() -> Result<std::vector<VersionOption>> {
        auto versions = bedrockVersions();
        if (!versions) return std::unexpected(versions.error());
        std::vector<VersionOption> out;
        for (auto& v : *versions) out.push_back(VersionOption{.id = std::move(v), .stable = true});
        return out;
    });
    setBedrockSupport({.install = installBedrock, .updateCheck = [](Server& server) -> Result<BedrockUpdateCheck> {
                           auto update = bedrockUpdate(server);
                           if (!update) return std::unexpected(update.error());
                           return BedrockUpdateCheck{update->latest, update->available};
                       }});
    wireBedrockContent();
}

int run(const Options& options) {
    const BaseChoice choice = resolveBase(options.data);
    const fs::path& base = choice.folder;
    std::error_code ec;
    fs::create_directories(base, ec);
    if (ec) {
        messageBox("데이터 폴더를 만들 수 없습니다:\n" + pathText(base) + "\n\n" + ec.message());
        return 0;
    }
    auto instance = singleInstance(base);
    if (!instance) return 0;

    ManagerLog log;
    log.open(base / "manager.log");
    log.line(fmt::format("start {} {} base={}", kProductName, kProductVersion, pathText(base)));

    // Installations add Fabric API from Modrinth through this.
    setModrinthInstaller([](Server& server, std::string_view kind, std::string_view projectId) -> Status {
        auto installed = installModrinth(server, kind, projectId, false);
        if (!installed) return fail(installed.error());
        return {};
    });
    wireBedrock();
    wireCrossplay();
    App app(base, choice.warning);
    app.setLogLine([&log](const std::string& line) { log.line(line); });
    // A termination request from outside ends the program as quitting does.
    platform::onTerminationRequest([&app] { app.requestQuit(); });
    if (auto loaded = app.Load(); !loaded) {
        log.line("load: " + loaded.error().message());
        app.setWarning(joinedWarning(choice.warning, loaded.error().message()));
    }
    SessionEndWiring sessionEnd(app, log);

    const std::string token = randomHex(16);
    AutoBackups autoBackups([&app] { return app.list(); });
    const Router router = buildRouter(app, autoBackups);
    ApiServer api(token, router);
    auto port = api.bind();
    if (!port) {
        messageBox("내부 서버를 시작할 수 없습니다: " + port.error().message());
        return 0;
    }
    (void)api.start([&log](const Error& e) { log.line("http: " + e.message()); });

    // For a second launch (and tests) only: it holds the token, so it is
    // private to the user from the first byte on. The address handed to the
    // browser carries a one-time code instead.
    const fs::path addressFile = base / ".rovo-url";
    writeAddressFile(addressFile, fmt::format("http://127.0.0.1:{}/?t={}", *port, token), log);
    std::jthread stats([&app](std::stop_token stop) { app.statsLoop(stop); });
    // The page asks for the update check's answer soon after it opens.
    std::thread(checkAppUpdateOnce).detach();
    app.autoStart();
    DesktopUI ui({.quit = &app.quit(),
                  .backgroundCount = [&app] { return app.backgroundCount(); },
                  .requestQuit = [&app] { app.requestQuit(); },
                  .freshAddress = [&api, port = *port] { return pageAddress(port, api.issueCode()); },
                  .askPageToQuit = [&app] { app.hub().publish("closeRequested", nlohmann::json::object()); },
                  .busyChanged = [&sessionEnd](bool busy) { sessionEnd.setBusy(busy); },
                  .cacheFolder = base / "cache",
                  .writeTrayIcon = [&base, &log] { return writeTrayIcon(base / "cache" / "tray", log); }},
                 options.browser);
    app.setWindowShower([&ui] { return ui.showWindow(); });
    ui.run(pageAddress(*port, api.issueCode()));
    app.setWindowShower({});

    app.ShutdownAll(std::chrono::seconds(90));
    // Nobody is left to show a toast to; the log keeps why.
    if (auto saved = app.Save(); !saved) log.line("save: " + saved.error().message());
    log.line("exit");
    fs::remove(addressFile, ec);
    log.close();
    // The HTTP server and any installation still working end with the
    // process; tearing the registry down under them would only race them.
    std::fflush(nullptr);
    std::_Exit(0);
}

}  // namespace
}  // namespace bv

int main(int argc, char** argv) {
    bv::platform::ignoreBrokenPipe();
    bv::platform::holdTerminationRequests();
    std::string error;
    const auto options = bv::parseOptions(std::vector<std::string>(argv + 1, argv + argc), error);
    if (!options || options->help) {
        if (!options) std::fprintf(stderr, "%s\n", error.c_str());
        std::fprintf(stderr, "%s %s\n%s", bv::kProductName, bv::kProductVersion, bv::optionsHelp().c_str());
        return options ? 0 : 2;
    }
    return bv::run(*options);
}
