// The game's own folders, which sit in a different place on each system.
#include "platform/platform.h"

#ifdef _WIN32

#include <windows.h>

#include <string>

namespace bv::platform {

std::filesystem::path gameSavesFolder() {
    std::wstring appData(32768, L'\0');
    const DWORD length = GetEnvironmentVariableW(L"APPDATA", appData.data(), static_cast<DWORD>(appData.size()));
    if (length == 0 || length >= appData.size()) return {};
    appData.resize(length);
    return std::filesystem::path(appData) / L".minecraft" / L"saves";
}

}  // namespace bv::platform

#else

namespace bv::platform {

std::filesystem::path gameSavesFolder() {
    auto home = homeFolder();
    if (!home) return {};
    return *home / ".minecraft" / "saves";
}

}  // namespace bv::platform

#endif
