/*
 * Installs a Bedrock server into its folder. obtainArchive either picks a bedrock-server-*.zip
 * that a user placed in the folder or downloads the configured version, else the latest one, into
 * the host's cache. installBedrock unpacks that archive over the folder, keeping the user's files,
 * then applyBedrockInit writes server.properties settings and the config records the archive's
 * version. applyBedrockInit loads, changes and saves the properties while holding the server's
 * files mutex. bedrockUpdate compares the latest published version with the configured one.
 */
#include "bedrock/bedrock_install.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include <fmt/format.h>

#include "bedrock/bedrock_download.h"
#include "bedrock/bedrock_versions.h"
#include "bedrock/unzip_keep.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/version_compare.h"
#include "server/server.h"

namespace bv {

namespace {

// This is the standard Bedrock port. Only a different port also gets server-portv6, set to port +
// 1: for example, 19140 gives 19141.
constexpr int kDefaultPort = 19132;
constexpr const char* kInitFile = ".rovo-init.json";

// The archive a user put into the server folder by hand (the last by name).
std::optional<fs::path> archiveInFolder(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    // Any directory error ends the scan quietly, so an unreadable folder yields no archive and the
    // download path runs instead of failing.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = pathText(it->path().filename());
        if (name.starts_with("bedrock-server-") && name.ends_with(".zip") && it->is_regular_file(ec))
            found.push_back(it->path());
    }
    if (found.empty()) return std::nullopt;
    // The files are compared as plain text, not as versions, so bedrock-server-1.9.zip counts as
    // later than bedrock-server-1.21.0.zip.
    return *std::max_element(found.begin(), found.end(),
                             [](const fs::path& a, const fs::path& b) { return pathText(a) < pathText(b); });
}

// Which archive to unpack and the version it holds: the user's own, else
// the configured (or latest) version downloaded into the cache.
struct Archive {
    fs::path path;
    std::string version;
};

Result<Archive> obtainArchive(Server& server, std::string version) {
    if (auto own = archiveInFolder(server.dir())) {
        const std::string name = pathText(own->filename());
        // A version in the file name replaces the configured one. A name such as
        // bedrock-server-custom.zip carries none, so the configured version stays, even when it is
        // empty.
        if (std::string fromName = bedrockZipVersion(name); !fromName.empty()) version = fromName;
        server.sys("서버 폴더에 있는 {} 파일로 설치합니다", name);
        return Archive{*own, version};
    }
    // The latest release is looked up even when a version is configured, so its own url is used
    // when the versions match. Its failure only matters when no version was configured.
    auto latest = bedrockLatest();
    if (version.empty()) {
        if (!latest) return std::unexpected(latest.error());
        version = latest->version;
    }
    // Any other version gets the official location built from the version text.
    const std::string url = latest && latest->version == version ? latest->url : bedrockOfficialUrl(version);
    const fs::path cached = server.host().base() / "cache" / toPath("bedrock-server-" + version + ".zip");
    if (auto got = downloadBedrock(server, version, url, cached); !got) return std::unexpected(got.error());
    return Archive{cached, version};
}

}  // namespace

Status applyBedrockInit(Server& server, bool fresh) {
    const fs::path initPath = server.dir() / kInitFile;
    nlohmann::json init;
    // An unreadable file or a non-object one counts as absent. Without a fresh install and without
    // the file, there is nothing to do.
    const bool present = readJSONFile(initPath, init).has_value() && init.is_object();
    if (!fresh && !present) return {};

    std::lock_guard files(server.filesMutex());
    auto loaded = server.loadProps();
    Properties props;
    if (loaded) {
        props = std::move(*loaded);
    } else {
        props.plain = true;
    }
    if (fresh) {
        props.Set("allow-list", "false");
        const int port = server.config().port;
        // A port of 0 or less leaves the port settings as the archive has them.
        if (port > 0) {
            props.Set("server-port", std::to_string(port));
            if (port != kDefaultPort) props.Set("server-portv6", std::to_string(port + 1));
        }
    }
    // Init values are applied after the fresh defaults, so they override allow-list and the ports.
    // Values that are not strings are skipped.
    if (present)
        for (const auto& [key, value] : init.items())
            if (value.is_string()) props.Set(key, value.get<std::string>());
    if (auto saved = props.Save(server.propsPath()); !saved) return saved;
    std::error_code ec;
    // The init file is removed only after a successful save, so a failed save leaves it in place.
    // An error while removing it is ignored.
    fs::remove(initPath, ec);
    return {};
}

Status installBedrock(Server& server) {
    const std::string configured = server.config().mcVersion;
    server.sys("베드락 에디션 서버 {} 설치를 시작합니다", configured);
    server.setProgress("버전 정보 확인 중…", 0);
    const fs::path folder = server.dir();
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return fail(fmt::format("서버 폴더를 만들지 못했습니다 ({}). 폴더 권한을 확인해 주세요", ec.message()));

    auto archive = obtainArchive(server, configured);
    if (!archive) return std::unexpected(archive.error());
    // This is checked before unpacking, which may create server.properties.
    const bool fresh = !fs::exists(server.propsPath(), ec);
    server.setProgress("압축 푸는 중…", 0.97);
    if (auto unpacked = unzipKeep(archive->path, folder, bedrockKeepFiles(), std::string(platform::bedrockExeName()));
        !unpacked)
        return fail(wrap("압축을 풀지 못했습니다: {}", unpacked.error()));
    // The archive is deleted after a successful unpack, including one the user placed in the
    // server folder.
    fs::remove(archive->path, ec);
    if (auto applied = applyBedrockInit(server, fresh); !applied) return applied;
    server.updateConfig([&](ServerConfig& c) {
        // The recorded version is the archive's, which differs from the configured one when a
        // placed file names another version.
        c.mcVersion = archive->version;
        c.launch.clear();
        c.loaderVersion.clear();
    });
    server.refreshBedrockTransport();  // the transport depends on the version
    server.setProgress("완료", 1);
    return {};
}

Result<BedrockUpdateInfo> bedrockUpdate(Server& server) {
    auto latest = bedrockLatest();
    if (!latest) return std::unexpected(latest.error());
    const std::string current = server.config().mcVersion;
    return BedrockUpdateInfo{latest->version, !current.empty() && cmpVer(latest->version, current) > 0};
}

}  // namespace bv
