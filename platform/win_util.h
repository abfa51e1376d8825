// Small helpers shared by the Windows implementation files of platform.h:
// UTF-8 <-> UTF-16, failures of Win32 calls as OsError, and a handle closed
// with its scope.
#pragma once

#ifdef _WIN32

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <windows.h>

#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/platform.h"

namespace bv::platform::win {

// UTF-8 to UTF-16; invalid bytes become U+FFFD.
inline std::wstring widen(std::string_view utf8) {
    if (utf8.empty()) return {};
    const int size = static_cast<int>(utf8.size());
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
    return wide;
}

// UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
inline std::string narrow(std::wstring_view wide) {
    if (wide.empty()) return {};
    const int size = static_cast<int>(wide.size());
    const int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

// The system's own description of an error code, without the line break it ends with.
inline std::string errorText(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message(text ? text : L"", length);
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' '))
        message.pop_back();
    if (message.empty()) return "error " + std::to_string(code);
    return narrow(message) + " (" + std::to_string(code) + ")";
}

// A failure of the Win32 call just made (GetLastError() unless given).
inline OsError osError(const std::string& what, DWORD code = GetLastError()) {
    return {OsErrorKind::failed, static_cast<int>(code), what + ": " + errorText(code)};
}

inline OsError notFoundError(const std::string& what, DWORD code = ERROR_NOT_FOUND) {
    return {OsErrorKind::notFound, static_cast<int>(code), what + ": " + errorText(code)};
}

// Winsock, started once for the whole program; false when it cannot start.
inline bool startWinsock() {
    static const bool started = [] {
        WSADATA data{};
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

// A hidden window of ours: its class is registered once, with the procedure
// given, and the window gets `self` as its creation parameter.
inline HWND createHiddenWindow(const wchar_t* windowClass, WNDPROC procedure, void* self) {
    static std::mutex mu;
    {
        std::lock_guard lock(mu);
        WNDCLASSEXW existing{};
        existing.cbSize = sizeof existing;
        if (!GetClassInfoExW(GetModuleHandleW(nullptr), windowClass, &existing)) {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof wc;
            wc.lpfnWndProc = procedure;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = windowClass;
            RegisterClassExW(&wc);
        }
    }
    return CreateWindowExW(0, windowClass, L"", WS_OVERLAPPED, 0, 0, 0, 0, nullptr, nullptr, GetModuleHandleW(nullptr),
                           self);
}

// A kernel handle closed when it goes out of scope. Both null and
// INVALID_HANDLE_VALUE count as none.
class UniqueHandle {
public:
    UniqueHandle() = default;
    explicit UniqueHandle(HANDLE handle) : handle_(handle) {}
    UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueHandle() { reset(); }

    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
    HANDLE release() { return std::exchange(handle_, nullptr); }
    void reset(HANDLE handle = nullptr) {
        if (*this) CloseHandle(handle_);
        handle_ = handle;
    }

private:
    HANDLE handle_ = nullptr;
};

}  // namespace bv::platform::win

#endif
