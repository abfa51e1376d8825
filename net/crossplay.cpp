/*
 * Installs, detects and removes the Geyser and Floodgate plug-ins of a Java server and feeds
 * Geyser's network settings into the server's run-time state. enableCrossplay checks the server
 * type and version, downloads both projects into plugins, may add ViaVersion through the injected
 * CrossplaySupport callbacks, then calls refreshCrossplay. disableCrossplay deletes the jars,
 * drops index entries and refreshes too. refreshCrossplay derives the flag from the presence of a
 * geyser jar and reads the config file each time. The callbacks live in one process-wide slot
 * guarded by a mutex and are copied out before use.
 */
#include "net/crossplay.h"

#include <mutex>

#include <fmt/format.h>

#include "core/download.h"
#include "core/http_client.h"
#include "core/paths.h"
#include "core/safe_file_name.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/text_file.h"
#include "core/version_compare.h"
#include "server/catalogue.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

std::mutex& supportMutex() {
    static std::mutex mu;
    return mu;
}

// Written only by setCrossplaySupport and read only by support, both while supportMutex is held.
CrossplaySupport& supportSlot() {
    static CrossplaySupport support;
    return support;
}

// Returns a copy, so callers run the callbacks without holding the lock.
CrossplaySupport support() {
    std::lock_guard lock(supportMutex());
    return supportSlot();
}

bool validPort(long long port) { return port >= 1 && port <= 65535; }

// A port value of the configuration, or 0 when it is none.
int portValue(const std::optional<std::string>& text) {
    // Only up to nine plain decimal digits reach stoll, so it cannot throw or overflow; "19132"
    // gives 19132, while "70000", "-1" and "" give 0.
    if (!text || text->empty() || text->size() > 9 || text->find_first_not_of("0123456789") != std::string::npos)
        return 0;
    const long long value = std::stoll(*text);
    return validPort(value) ? static_cast<int>(value) : 0;
}

// A type counts as supported when its catalogue entry has a non-empty crossplay field.
bool supportsCrossplay(std::string_view type) { return !lookupType(type).crossplay.empty(); }

}  // namespace

void setCrossplaySupport(CrossplaySupport given) {
    std::lock_guard lock(supportMutex());
    supportSlot() = std::move(given);
}

Result<GeyserDownload> geyserDownload(std::string_view project, std::string_view platform, const fs::path& folder) {
    // For project "geyser", the metadata comes from
    // <api>/v2/projects/geyser/versions/latest/builds/latest and the file from that address plus
    // "/downloads/spigot".
    const std::string base = fmt::format("{}/v2/projects/{}/versions/latest/builds/latest", setting(Setting::GeyserApiUrl),
                                         project);
    auto doc = getJSON(base);
    if (!doc) return std::unexpected(doc.error());
    // entry stays null unless doc.downloads.<platform> is an object; a null entry makes text()
    // return "", which leads to the not-found failure.
    const nlohmann::json* entry = nullptr;
    if (doc->is_object())
        if (auto downloads = doc->find("downloads"); downloads != doc->end() && downloads->is_object())
            if (auto it = downloads->find(platform); it != downloads->end() && it->is_object()) entry = &*it;
    const auto text = [](const nlohmann::json* obj, const char* key) {
        if (!obj) return std::string();
        auto it = obj->find(key);
        return it != obj->end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string name = text(entry, "name");
    if (name.empty()) return fail(fmt::format("{} {} 파일을 찾을 수 없습니다", project, platform));
    // The name comes from the remote JSON, so it passes through safeFileName before it is joined
    // to folder.
    auto file = safeFileName(name);
    if (!file) return std::unexpected(file.error());
    const std::string sha = text(entry, "sha256");
    // A missing hash gives an empty expectation; otherwise the hex is lowered and prefixed, so
    // "AB12" becomes "sha256:ab12".
    const std::string expect = sha.empty() ? std::string() : "sha256:" + lowerAscii(sha);
    if (auto got = downloadFileH(fmt::format("{}/downloads/{}", base, platform), folder / *file, expect); !got)
        return std::unexpected(got.error());
    int build = 0;
    // build stays 0 when the field is absent or not an integer, giving a label such as "1.0 (빌드
    // 0)".
    if (auto it = doc->find("build"); it != doc->end() && it->is_number_integer()) build = it->get<int>();
    return GeyserDownload{*file, fmt::format("{} (빌드 {})", text(&*doc, "version"), build)};
}

bool isCrossplayJar(std::string_view name) {
    const std::string lower = lowerAscii(name);
    // Case is ignored, so "Geyser-Spigot.jar" and "floodgate-spigot.JAR" both match.
    return lower.ends_with(".jar") && (lower.starts_with("geyser") || lower.starts_with("floodgate"));
}

CrossplayJars crossplayJars(const Server& server) {
    CrossplayJars out;
    std::error_code ec;
    // Errors end the scan quietly: a missing plugins folder gives an empty result, and a failure
    // part way keeps what was found so far.
    for (fs::directory_iterator it(server.dir() / "plugins", ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        // A failed type check reads as not a directory, so that entry is still tested by name.
        if (it->is_directory(typeEc)) continue;
        const std::string name = pathText(it->path().filename());
        if (!isCrossplayJar(name)) continue;
        // Only a geyser jar sets hasGeyser; floodgate jars go into paths alone, so
        // disableCrossplay still removes them.
        if (lowerAscii(name).starts_with("geyser")) out.hasGeyser = true;
        out.paths.push_back(it->path());
    }
    return out;
}

fs::path geyserConfigPath(const Server& server) { return server.dir() / "plugins" / "Geyser-Spigot" / "config.yml"; }

GeyserNet readGeyserNet(const yamlDoc& doc) {
    GeyserNet net;
    // An absent or invalid bedrock.port keeps the default 19132.
    if (const int port = portValue(doc.get({"bedrock", "port"}))) net.port = port;
    // A webrtc-port equal to the game port stays 0, as does an absent or invalid one; port 19132
    // with webrtc-port 19132 gives webrtcPort 0.
    if (const int webrtc = portValue(doc.get({"bedrock", "webrtc-port"})); webrtc != net.port) net.webrtcPort = webrtc;
    net.transport = lowerAscii(doc.get({"bedrock", "transport"}).value_or(""));
    net.signaling = lowerAscii(doc.get({"bedrock", "signaling", "mode"}).value_or(""));
    return net;
}

GeyserNet readGeyserNet(const Server& server) {
    auto text = readWholeFile(geyserConfigPath(server));
    // A missing or unreadable file gives the defaults rather than an error.
    if (!text) return {};
    return readGeyserNet(parseYAMLDoc(*text));
}

void loadNetState(Server& server) {
    // Bedrock servers return after refreshBedrockTransport, so Geyser's file is read only for Java
    // servers whose stored configuration has crossplay on.
    if (server.isBedrock()) {
        server.refreshBedrockTransport();
        return;
    }
    if (!server.config().crossplay) return;
    const GeyserNet net = readGeyserNet(server);
    // The flag is set true from the stored configuration without looking at the plugins folder.
    server.setCrossplayNet(true, {net.port, net.webrtcPort, net.signaling});
}

void refreshCrossplay(Server& server) {
    const bool supported = supportsCrossplay(server.config().type);
    // Crossplay is on only when the type supports it and a geyser jar is present; floodgate alone
    // leaves it off with default values.
    const bool on = supported && crossplayJars(server).hasGeyser;
    Server::CrossplayNet values;
    if (on) {
        const GeyserNet net = readGeyserNet(server);
        values = {net.port, net.webrtcPort, net.signaling};
    }
    // When setCrossplayNet reports no change, the registry is neither saved nor published.
    if (!server.setCrossplayNet(on, values)) return;
    server.host().saveOrWarn();
    server.publish();
}

Status enableCrossplay(Server& server) {
    const ServerConfig c = server.config();
    if (!supportsCrossplay(c.type))
        return fail("이 서버 종류는 베드락 동시 접속을 지원하지 않습니다. Paper, Purpur, Spigot 서버에서 쓸 수 있습니다");
    // An unknown version skips this check; "1.20.4" is refused, while "1.21" passes.
    if (!c.mcVersion.empty() && cmpVer(c.mcVersion, kMinCrossplayVersion) < 0)
        return fail(fmt::format("베드락 동시 접속(Geyser)은 마인크래프트 1.20.5 이상 서버에서만 됩니다. 이 서버는 {}입니다",
                                c.mcVersion));
    const fs::path plugins = server.dir() / "plugins";
    std::error_code ec;
    fs::create_directories(plugins, ec);
    if (ec) return fail(Error(fmt::format("플러그인 폴더를 만들 수 없습니다: {}", ec.message())).tag(LocalFailure{}));
    // This error is not checked, so a folder whose mode cannot be set still goes on to the
    // downloads.
    fs::permissions(plugins, fs::perms(0755), ec);

    // Geyser is fetched before Floodgate; a Floodgate failure returns with the Geyser jar already
    // in place and without a refresh.
    const std::pair<const char*, const char*> projects[] = {{"geyser", "Geyser"}, {"floodgate", "Floodgate"}};
    for (const auto& [project, shown] : projects) {
        auto got = geyserDownload(project, "spigot", plugins);
        if (!got) {
            // Both branches keep the download error as the cause; a running server changes only
            // the advice in the message.
            if (server.isActive())
                return fail(Error(fmt::format("{} 설치 실패: {}. 서버가 켜져 있으면 파일을 바꿀 수 없으니 서버를 끈 뒤 "
                                              "다시 시도해 주세요",
                                              shown, got.error().message()))
                                .causedBy(got.error()));
            return fail(Error(fmt::format("{} 설치 실패: {}", shown, got.error().message())).causedBy(got.error()));
        }
        server.sys("베드락 동시 접속: {} {} 설치", got->file, got->label);
    }

    // Geyser speaks to the newest game version only; an older server needs
    // ViaVersion to let those clients in.
    const CrossplaySupport help = support();
    // ViaVersion is tried only when the callback and the server's version are known and the server
    // is below the first (newest) listed version; for example, "1.20.6" against "1.21.4" triggers
    // it. A failed or empty list skips the step.
    if (help.paperVersions && !c.mcVersion.empty()) {
        if (auto versions = help.paperVersions(); versions && !versions->empty() && cmpVer(c.mcVersion, versions->front()) < 0) {
            // A missing installer counts as a failure; either way the failure is only logged and
            // enabling still succeeds.
            Status via = help.installViaVersion ? help.installViaVersion(server)
                                                : fail("ViaVersion을 설치할 수 없습니다");
            if (!via)
                server.sys("ViaVersion 자동 설치 실패 (최신 버전이 아닌 서버에는 필요합니다. 플러그인 탭에서 ViaVersion을 "
                           "설치해 주세요): {}",
                           via.error().message());
        }
    }
    // Runs even after a ViaVersion failure, so the flag reflects the jars just installed.
    refreshCrossplay(server);
    return {};
}

Status disableCrossplay(Server& server) {
    // Removal from a running server is refused with a ServerRunning tag, which the route copies
    // onto its 400.
    if (server.isActive()) return fail(Error("서버를 끈 뒤에 끌 수 있습니다").tag(ServerRunning{}));
    for (const auto& path : crossplayJars(server).paths) {
        std::error_code ec;
        fs::remove(path, ec);
        // The first file that cannot be removed stops the loop; files removed before it stay gone,
        // and no refresh runs.
        if (ec)
            return fail(Error(fmt::format("{} 파일을 지우지 못했습니다. 다른 프로그램이 쓰고 있다면 닫고 다시 시도해 주세요: {}",
                                          pathText(path.filename()), ec.message()))
                            .tag(LocalFailure{}));
    }
    // Index entries are dropped with the same name test used to find the jars; without the
    // callback this step is skipped.
    if (const CrossplaySupport help = support(); help.dropIndexEntries)
        if (auto dropped = help.dropIndexEntries(server, [](const std::string& name) { return isCrossplayJar(name); });
            !dropped)
            return dropped;
    refreshCrossplay(server);
    return {};
}

void warnGeyserTransport(Server& server) {
    // Only the exact lower-case value "raknet" warns; an unreadable config gives an empty
    // transport and no warning.
    if (readGeyserNet(server).transport != "raknet") return;
    server.sys("주의: Geyser가 옛 접속 방식(RakNet)으로 설정되어 있습니다. 최신 마인크래프트(베드락 26.60 이상)는 이 방식으로 "
               "접속할 수 없습니다. 서버를 끄고 실행 설정 탭의 'Geyser 최신으로 업데이트'를 누른 뒤 다시 시작해 주세요.");
}

}  // namespace bv
