#ifdef _WIN32

#include "platform/win_util.h"  // first: Winsock before windows.h

#include <array>

#include "platform/desktop.h"

namespace bv::platform {
namespace {

// A program's path as Windows registers it under App Paths, for this user
// first and then for the machine.
std::filesystem::path registeredAppPath(const wchar_t* exe) {
    const std::wstring key = std::wstring(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + exe;
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        std::array<wchar_t, 1024> value{};
        DWORD size = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        if (RegGetValueW(root, key.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, value.data(), &size) != ERROR_SUCCESS)
            continue;
        std::filesystem::path path(value.data());
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

std::filesystem::path inProgramFolders(const wchar_t* below) {
    for (const wchar_t* variable : {L"ProgramFiles(x86)", L"ProgramFiles", L"LOCALAPPDATA"}) {
        std::array<wchar_t, MAX_PATH> folder{};
        const DWORD n = GetEnvironmentVariableW(variable, folder.data(), static_cast<DWORD>(folder.size()));
        if (n == 0 || n >= folder.size()) continue;
        std::filesystem::path path = std::filesystem::path(folder.data()) / below;
        std::error_code ec;
        if (std::filesystem::is_regular_file(path, ec)) return path;
    }
    return {};
}

struct WindowSearch {
    DWORD pid = 0;
    HWND found = nullptr;
};

BOOL CALLBACK visitWindow(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->pid || GetWindow(window, GW_OWNER) != nullptr) return TRUE;
    if (!IsWindowVisible(window) && !IsIconic(window)) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

// Microsoft Edge comes with every Windows 10 and 11; without it the page
// opens in the default browser.
std::filesystem::path findWindowBrowser() {
    if (auto path = registeredAppPath(L"msedge.exe"); !path.empty()) return path;
    return inProgramFolders(L"Microsoft\\Edge\\Application\\msedge.exe");
}

// The program is not DPI-aware, so the screen comes in the desktop's own
// scaled units, the ones the browser's --window-size takes: a 3840 x 2160
// screen at 200 % reads 1920 x 1080 at 96 dpi.
std::optional<ScreenInfo> screenInfo() {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    if (width <= 0 || height <= 0) return std::nullopt;
    ScreenInfo info;
    info.width = width;
    info.height = height;
    if (HDC screen = GetDC(nullptr)) {
        info.dpi = GetDeviceCaps(screen, LOGPIXELSX);
        ReleaseDC(nullptr, screen);
    }
    if (info.dpi <= 0) info.dpi = 96;
    return info;
}

bool raiseWindowOf(std::int64_t pid) {
    WindowSearch search{static_cast<DWORD>(pid), nullptr};
    EnumWindows(visitWindow, reinterpret_cast<LPARAM>(&search));
    if (!search.found) return false;
    if (IsIconic(search.found)) ShowWindow(search.found, SW_RESTORE);
    else ShowWindow(search.found, SW_SHOW);
    SetForegroundWindow(search.found);
    return true;
}

void allowOthersToRaiseWindows() { AllowSetForegroundWindow(ASFW_ANY); }

void showMessage(const std::string& title, const std::string& text) {
    MessageBoxW(nullptr, win::widen(text).c_str(), win::widen(title).c_str(), MB_OK | MB_ICONINFORMATION | MB_SETFOREGROUND);
}

}  // namespace bv::platform

#endif  // _WIN32
