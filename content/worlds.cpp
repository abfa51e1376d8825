#include "content/worlds.h"

#include <algorithm>
#include <array>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr std::array kReservedFolders = {"plugins", "mods",    "config",         "libraries", "logs",    "crash-reports",
                                         "cache",   "versions", "defaultconfigs", "kubejs",    "scripts", "backups"};
constexpr std::array kDeviceNames = {"CON", "PRN", "AUX", "NUL", "COM1", "COM2", "COM3", "COM4", "LPT1", "LPT2", "LPT3"};
constexpr std::array kDimensionEndings = {"_nether", "_the_end"};
constexpr std::string_view kForbidden = "<>:\"/\\|?*\r\n\t";
constexpr size_t kMaxWorldNameChars = 60;

// Code points of UTF-8 text: every byte that does not continue a sequence.
size_t codePoints(std::string_view text) {
    return static_cast<size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

bool isDeviceName(std::string_view name) {
    const std::string stem = upperAscii(name.substr(0, name.find('.')));
    return std::find(kDeviceNames.begin(), kDeviceNames.end(), stem) != kDeviceNames.end();
}

bool entryExists(const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

bool isFolder(const fs::path& path) {
    std::error_code ec;
    return fs::is_directory(path, ec);
}

}  // namespace

bool isReservedFolderName(std::string_view name) {
    const std::string lower = lowerAscii(name);
    return std::find(kReservedFolders.begin(), kReservedFolders.end(), lower) != kReservedFolders.end();
}

Result<std::string> cleanWorldName(std::string_view name) {
    name = trimSpace(name);
    while (!name.empty() && (name.back() == '.' || name.back() == ' ')) name.remove_suffix(1);
    if (name.empty()) return fail("월드 이름을 입력해 주세요");
    if (name.find_first_of(kForbidden) != std::string_view::npos)
        return fail("월드 이름에는 < > : \" / \\ | ? * 를 쓸 수 없습니다");
    if (isDeviceName(name)) return fail("Windows에서 쓸 수 없는 이름입니다");
    if (isReservedFolderName(name)) return fail("서버 폴더 이름과 겹쳐서 쓸 수 없습니다");
    if (codePoints(name) > kMaxWorldNameChars) return fail("월드 이름이 너무 깁니다");
    return std::string(name);
}

fs::path worldsRoot(const Server& server) { return server.isBedrock() ? server.dir() / "worlds" : server.dir(); }

std::string levelName(const Server& server) {
    if (auto props = server.loadProps(); props && props->Has("level-name")) {
        std::string name = props->Get("level-name");
        if (!name.empty()) return name;
    }
    return server.isBedrock() ? "Bedrock level" : "world";
}

Result<fs::path> worldPath(const Server& server, std::string_view folder) {
    auto name = cleanWorldName(folder);
    if (!name) return fail(name.error());
    return worldsRoot(server) / toPath(*name);
}

std::vector<std::string> worldGroup(const Server& server, const std::string& folder) {
    std::vector<std::string> group = {folder};
    if (server.isBedrock()) return group;
    const fs::path root = worldsRoot(server);
    for (const char* ending : kDimensionEndings)
        if (entryExists(root / toPath(folder + ending))) group.push_back(folder + ending);
    return group;
}

std::vector<std::string> worldDirs(const Server& server) {
    const fs::path root = worldsRoot(server);
    std::vector<std::string> dirs;
    for (const auto& name : worldGroup(server, levelName(server)))
        if (isFolder(root / toPath(name))) dirs.push_back(name);
    return dirs;
}

std::string uniqueWorldName(const Server& server, std::string_view wanted) {
    auto cleaned = cleanWorldName(wanted);
    const std::string base = cleaned ? *cleaned : "world";
    const fs::path root = worldsRoot(server);
    const auto taken = [&](const std::string& name) {
        if (entryExists(root / toPath(name))) return true;
        if (server.isBedrock()) return false;
        return std::any_of(kDimensionEndings.begin(), kDimensionEndings.end(),
                           [&](const char* ending) { return entryExists(root / toPath(name + ending)); });
    };
    std::string name = base;
    for (int n = 2; taken(name); ++n) name = fmt::format("{}_{}", base, n);
    return name;
}

Error serverRunningError() {
    return Error("서버가 켜져 있어서 월드를 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도해 주세요").tag(ServerRunning{});
}

}  // namespace bv
