/*
 * Reads Modrinth modpack archives (.mrpack) with libzip and turns their modrinth.index.json into
 * MrpackIndex, then answers what an installation asks of it. That covers the server type and
 * versions a pack needs, the https address on the allowed host list a file may be fetched from,
 * and which override paths are skipped. Mrpack owns the zip handle that Mrpack::open opens
 * read-only. readMrpackIndex reads the index from it with a size limit, and readMrpack does both
 * steps in one call.
 */
#include "provision/modpack.h"

#include <zip.h>

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/paths.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/url.h"
#include "core/version_compare.h"

namespace bv {

namespace {

using nlohmann::json;

// 32 MiB: the largest index text that is parsed.
constexpr size_t kMaxIndexBytes = size_t{32} << 20;
constexpr const char* kIndexName = "modrinth.index.json";

Error unreadableIndex() { return Error("모드팩 정보(modrinth.index.json)를 읽을 수 없습니다"); }

struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};

// A key of the wrong JSON type makes the whole index unreadable; a missing
// or null key keeps the default.
template <class T>
void readKey(const json& j, const char* key, T& out) {
    const auto it = j.find(key);
    // get<T> throws a JSON type error on a mismatched type; readMrpackIndex catches it as an
    // unreadable index.
    if (it != j.end() && !it->is_null()) out = it->get<T>();
}

MrpackFile fileFromJSON(const json& j) {
    MrpackFile f;
    readKey(j, "path", f.path);
    readKey(j, "hashes", f.hashes);
    readKey(j, "downloads", f.downloads);
    readKey(j, "fileSize", f.fileSize);
    // The env fields are read only when "env" is present and not null; otherwise they keep their
    // defaults.
    if (const auto env = j.find("env"); env != j.end() && !env->is_null()) {
        readKey(*env, "client", f.envClient);
        readKey(*env, "server", f.envServer);
    }
    return f;
}

MrpackIndex indexFromJSON(const json& j) {
    MrpackIndex index;
    readKey(j, "formatVersion", index.formatVersion);
    readKey(j, "game", index.game);
    readKey(j, "versionId", index.versionId);
    readKey(j, "name", index.name);
    readKey(j, "dependencies", index.dependencies);
    std::vector<json> files;
    // "files" is read as plain JSON values first, then each entry is converted.
    readKey(j, "files", files);
    for (const auto& f : files) index.files.push_back(fileFromJSON(f));
    return index;
}

// The host without its port, in lower case.
std::string bareHost(std::string host) {
    // Examples: "Host:443" gives "host"; "[::1]:8080" gives "[::1]", keeping the brackets.
    if (host.starts_with('[')) {
        host = host.substr(0, host.find(']') + 1);
    } else if (const auto colon = host.rfind(':'); colon != std::string::npos) {
        host.resize(colon);
    }
    return lowerAscii(host);
}

}  // namespace

// zip_discard closes the archive without writing anything back.
void Mrpack::Closer::operator()(zip* z) const { zip_discard(z); }

Result<Mrpack> Mrpack::open(const fs::path& path) {
    int code = 0;
    // libzip's error code is not reported; every failure to open gets the same message.
    zip_t* opened = zip_open(pathText(path).c_str(), ZIP_RDONLY, &code);
    if (!opened) return fail("모드팩 파일을 열 수 없습니다");
    Mrpack pack;
    pack.zip_.reset(opened);
    return pack;
}

Result<MrpackIndex> readMrpackIndex(const Mrpack& archive) {
    const zip_int64_t at = zip_name_locate(archive.archive(), kIndexName, 0);
    if (at < 0) return fail("Modrinth 모드팩(.mrpack) 파일이 아닙니다. CurseForge 모드팩(.zip)은 지원하지 않습니다");
    std::unique_ptr<zip_file_t, ZipFileCloser> file(zip_fopen_index(archive.archive(), static_cast<zip_uint64_t>(at), 0));
    if (!file) return fail(unreadableIndex());
    std::string text;
    std::array<char, 64 * 1024> buffer;
    // Reading stops at the end of the file or once the text passes the limit. An index of exactly
    // the limit still gets one more read, which returns 0 and ends the loop, so it is accepted.
    while (text.size() <= kMaxIndexBytes) {
        const zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
        if (n < 0) return fail(unreadableIndex());
        if (n == 0) break;
        text.append(buffer.data(), static_cast<size_t>(n));
    }
    if (text.size() > kMaxIndexBytes) return fail(unreadableIndex());
    MrpackIndex index;
    try {
        const json doc = json::parse(text);
        if (!doc.is_object()) return fail(unreadableIndex());
        index = indexFromJSON(doc);
    } catch (const json::exception&) {
        return fail(unreadableIndex());
    }
    // An index without a "game" field is accepted.
    if (!index.game.empty() && index.game != "minecraft") return fail("마인크래프트 모드팩이 아닙니다");
    return index;
}

Result<MrpackIndex> readMrpack(const fs::path& path) {
    auto pack = Mrpack::open(path);
    if (!pack) return fail(pack.error());
    return readMrpackIndex(*pack);
}

Result<MrpackServerType> mrpackServerType(const MrpackIndex& index) {
    const auto dep = [&index](const char* name) -> const std::string* {
        const auto it = index.dependencies.find(name);
        return it == index.dependencies.end() ? nullptr : &it->second;
    };
    const std::string* game = dep("minecraft");
    if (!game || game->empty()) return fail("모드팩에 마인크래프트 버전 정보가 없습니다");
    // Loaders are tried in this order, so a pack listing several gets the first match.
    if (const std::string* fabric = dep("fabric-loader")) return MrpackServerType{"fabric", *game, *fabric};
    if (const std::string* neoforge = dep("neoforge")) {
        // NeoForge before 1.20.2 was a renamed Forge that our installer does not handle.
        if (cmpVer(*game, "1.20.2") < 0)
            return fail(fmt::format(
                "NeoForge {} 모드팩은 지원하지 않습니다. 같은 모드팩의 Forge판이 있으면 그쪽을 골라 주세요", *game));
        return MrpackServerType{"neoforge", *game, *neoforge};
    }
    // The Forge version becomes "<game>-<forge>", for example "1.20.1" and "47.2.0" give
    // "1.20.1-47.2.0".
    if (const std::string* forge = dep("forge")) return MrpackServerType{"forge", *game, *game + "-" + *forge};
    // An empty quilt-loader entry falls through to the no-loader message.
    if (const std::string* quilt = dep("quilt-loader"); quilt && !quilt->empty())
        return fail("Quilt 모드팩은 아직 지원하지 않습니다. Fabric, Forge, NeoForge 모드팩을 골라 주세요");
    return fail("모드팩에 모드로더 정보가 없습니다");
}

Result<std::string> mrpackDownloadURL(const MrpackFile& file) {
    const std::vector<std::string> allowed = modpackHosts();
    for (const auto& url : file.downloads) {
        const auto parts = parseUrl(url);
        if (!parts || parts->scheme != "https") continue;
        // The first https address whose bare host is on the list wins; later addresses are not
        // tried.
        if (std::find(allowed.begin(), allowed.end(), bareHost(parts->host)) != allowed.end()) return url;
    }
    return fail(fmt::format("{}: 허용된 주소에서 받을 수 없는 파일입니다", file.path));
}

bool skipOverride(std::string_view path) {
    static constexpr std::string_view kFiles[] = {"eula.txt",          "options.txt",        "servers.dat",
                                                  "optionsof.txt",     "server.properties",  "optionsshaders.txt"};
    static constexpr std::string_view kFolders[] = {"resourcepacks/", "shaderpacks/", "screenshots/"};
    // The comparison ignores case and anchors at the root of the override tree: "Options.txt" and
    // "ResourcePacks/a.png" are skipped, while "config/options.txt" is kept.
    const std::string lower = lowerAscii(path);
    if (std::find(std::begin(kFiles), std::end(kFiles), lower) != std::end(kFiles)) return true;
    return std::any_of(std::begin(kFolders), std::end(kFolders),
                       [&lower](std::string_view folder) { return lower.starts_with(folder); });
}

}  // namespace bv
