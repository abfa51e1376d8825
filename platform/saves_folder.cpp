// The game's own folders, which sit in a different place on each system.
#include "platform/platform.h"

#ifdef _WIN32

#include <windows.h>

#include <algorithm>
#include <string>

namespace bv::platform {

// Empty path when APPDATA is unset, empty or longer than the buffer; otherwise
// APPDATA/.minecraft/saves.
std::filesystem::path gameSavesFolder() {
    std::wstring appData(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData.data(), static_cast<DWORD>(appData.size()));
    // GetEnvironmentVariableW returns 0 for a missing or empty variable, and the needed size
    // rather than the copied length when the buffer was too small, so either case gives an empty
    // path.
    if (length == 0 || length >= appData.size()) return {};
    appData.resize(length);
    return std::filesystem::path(appData) / L".minecraft" / L"saves";
}

namespace {
std::filesystem::path environmentFolder(const wchar_t* name) {
    std::wstring value(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return {};
    value.resize(length);
    return std::filesystem::path(value);
}
}  // namespace

std::vector<std::filesystem::path> bedrockSaveRoots() {
    std::vector<std::filesystem::path> roots;
    const auto appData = environmentFolder(L"APPDATA");
    for (const wchar_t* build : {L"Minecraft Bedrock", L"Minecraft Bedrock Preview"}) {
        // Without APPDATA neither build has a Users folder to scan.
        if (appData.empty()) break;
        std::vector<std::filesystem::path> users;
        std::error_code ec;
        // A missing or unreadable folder, or an error midway, ends the scan with what was found so
        // far; entries whose type can't be read are skipped.
        for (std::filesystem::directory_iterator it(appData / build / L"Users", ec), end; !ec && it != end;
             it.increment(ec))
            if (std::error_code typeEc; it->is_directory(typeEc)) users.push_back(it->path());
        // The iterator's order is unspecified; sorting keeps the roots in a stable order.
        std::sort(users.begin(), users.end());
        for (const auto& user : users) roots.push_back(user / L"games" / L"com.mojang" / L"minecraftWorlds");
    }
    // Added without checking that the folder exists.
    if (const auto local = environmentFolder(L"LOCALAPPDATA"); !local.empty())
        roots.push_back(local / L"Packages" / L"Microsoft.MinecraftUWP_8wekyb3d8bbwe" / L"LocalState" / L"games" /
                        L"com.mojang" / L"minecraftWorlds");
    return roots;
}

}  // namespace bv::platform

#else

namespace bv::platform {

std::filesystem::path gameSavesFolder() {
    auto home = homeFolder();
    if (!home) return {};
    return *home / ".minecraft" / "saves";
}

// Only Windows has Bedrock roots here.
std::vector<std::filesystem::path> bedrockSaveRoots() { return {}; }

}  // namespace bv::platform

#endif
