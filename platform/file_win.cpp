#ifdef _WIN32

#include "platform/win_util.h"  // first: Winsock before windows.h

#include <algorithm>
#include <atomic>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/c_file.h"
#include "platform/file_fault.h"
#include "platform/platform.h"

namespace bv::platform {

namespace {

// ------------------------------------------------------------ helpers

OsError failure(const char* what, const std::filesystem::path& path, DWORD code = GetLastError()) {
    return {OsErrorKind::failed, static_cast<int>(code), std::string(what) + " " + win::narrow(path.native()) + ": " +
                                                             win::errorText(code)};
}

class Handle {
public:
    explicit Handle(HANDLE handle = INVALID_HANDLE_VALUE) : handle_(handle) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }
    HANDLE get() const { return handle_; }
    explicit operator bool() const { return handle_ != INVALID_HANDLE_VALUE; }
    void reset(HANDLE handle = INVALID_HANDLE_VALUE) {
        if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
        handle_ = handle;
    }
    HANDLE release() { return std::exchange(handle_, INVALID_HANDLE_VALUE); }

private:
    HANDLE handle_;
};

// Every system call below goes through here, so a test can make any one of
// them fail: FALSE (or an invalid handle) with the last error set.
template <class Call>
auto sys(FileCall which, const std::filesystem::path& path, Call call) -> decltype(call()) {
    if (const int code = injectedFileFault(which, path); code != 0) {
        SetLastError(static_cast<DWORD>(code));
        using Result = decltype(call());
        if constexpr (std::is_same_v<Result, HANDLE>) return INVALID_HANDLE_VALUE;
        else return Result{};
    }
    return call();
}

// ------------------------------------------------------------ names

bool equalsAscii(std::wstring_view a, std::wstring_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return (x >= L'a' && x <= L'z' ? x - 32 : x) == (y >= L'a' && y <= L'z' ? y - 32 : y);
           });
}

// The device names Windows finds in every folder ("CON", "com1.txt",
// "NUL .log"): opening one reaches the device, not a file.
bool deviceName(std::wstring_view name) {
    std::wstring_view stem = name.substr(0, name.find(L'.'));
    while (!stem.empty() && stem.back() == L' ') stem.remove_suffix(1);
    for (const wchar_t* device : {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})
        if (equalsAscii(stem, device)) return true;
    if (stem.size() != 4) return false;
    const wchar_t digit = stem[3];
    const bool numbered = (digit >= L'0' && digit <= L'9') || digit == L'\u00b9' || digit == L'\u00b2' ||
                          digit == L'\u00b3';
    return numbered && (equalsAscii(stem.substr(0, 3), L"COM") || equalsAscii(stem.substr(0, 3), L"LPT"));
}

// A file name this program must not use: a device, or one Windows would
// silently change (a trailing dot or space is dropped on the way in).
OsResult<void> usableName(const std::filesystem::path& path) {
    for (const auto& part : path.relative_path()) {
        const std::wstring& name = part.native();
        if (name.empty() || name == L"." || name == L"..") continue;
        if (deviceName(name))
            return std::unexpected(OsError{OsErrorKind::failed, ERROR_INVALID_NAME,
                                           win::narrow(path.native()) + ": \"" + win::narrow(name) +
                                               "\" is a device name on Windows, not a file name"});
        if (name.back() == L'.' || name.back() == L' ')
            return std::unexpected(OsError{OsErrorKind::failed, ERROR_INVALID_NAME,
                                           win::narrow(path.native()) + ": a name may not end with a dot or a space"});
    }
    return {};
}

// The path as the wide calls take it. A long one (the classic limit is 260
// characters, 248 for a folder) gets the \\?\ prefix, which lifts the limit
// but also every rewriting of the path, so it must be absolute and
// normalised first.
std::wstring pathForm(const std::filesystem::path& path, bool evenShort) {
    const std::wstring& text = path.native();
    if (text.starts_with(L"\\\\?\\") || text.starts_with(L"\\\\.\\")) return text;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) return text;
    std::wstring normal = full.lexically_normal().native();
    std::replace(normal.begin(), normal.end(), L'/', L'\\');
    if (!evenShort && normal.size() < MAX_PATH - 12) return normal;
    if (normal.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + normal.substr(2);
    return L"\\\\?\\" + normal;
}

std::wstring systemPath(const std::filesystem::path& path) { return pathForm(path, false); }

// "<name>.<pid>-<n>.tmp" beside the target; CREATE_NEW refuses a name
// that exists anyway.
std::filesystem::path tempName(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
    std::wstring suffix = L".";
    suffix += std::to_wstring(GetCurrentProcessId());
    suffix += L'-';
    suffix += std::to_wstring(++counter);
    suffix += L".tmp";
    std::filesystem::path tmp = path;
    tmp += suffix;
    return tmp;
}

OsStatus writeAll(HANDLE file, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!sys(FileCall::write, path, [&] { return WriteFile(file, bytes.data(), chunk, &written, nullptr); }))
            return std::unexpected(failure("write", path));
        bytes.remove_prefix(written);
    }
    return {};
}

// A read-only target refuses the rename over it; the header promises a
// replacement (as a rename does on Linux), so the flag is taken off for the
// rename and put back when the rename fails all the same.
// Another rename onto the same name, or a reader or a virus scanner that has
// the target open without sharing deletion, refuses the rename for a
// moment: it is tried again for up to a second.
bool moveWhenFree(const std::wstring& from, const std::wstring& to, DWORD flags) {
    for (int attempt = 0;; ++attempt) {
        if (MoveFileExW(from.c_str(), to.c_str(), flags)) return true;
        const DWORD error = GetLastError();
        const DWORD attributes = GetFileAttributesW(to.c_str());
        const bool readOnly = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
        if ((error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION) || readOnly || attempt == 100) {
            SetLastError(error);
            return false;
        }
        Sleep(10);
    }
}

bool renameOver(const std::wstring& from, const std::wstring& to, DWORD flags) {
    if (moveWhenFree(from, to, flags)) return true;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(to.c_str());
    if (error != ERROR_ACCESS_DENIED || attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & FILE_ATTRIBUTE_READONLY) == 0 || (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        SetLastError(error);
        return false;
    }
    if (!SetFileAttributesW(to.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY)) {
        SetLastError(error);
        return false;
    }
    if (moveWhenFree(from, to, flags)) return true;
    const DWORD again = GetLastError();
    SetFileAttributesW(to.c_str(), attributes);
    SetLastError(again);
    return false;
}

}  // namespace

OsResult<std::string> readFile(const std::filesystem::path& path) {
    if (auto usable = usableName(path); !usable) return std::unexpected(usable.error());
    const std::wstring name = systemPath(path);
    Handle file(sys(FileCall::open, path, [&] {
        return CreateFileW(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    }));
    if (!file) {
        OsError error = failure("open", path);
        if (error.code == ERROR_FILE_NOT_FOUND || error.code == ERROR_PATH_NOT_FOUND) error.kind = OsErrorKind::notFound;
        return std::unexpected(error);
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        DWORD got = 0;
        if (!sys(FileCall::read, path, [&] { return ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr); }))
            return std::unexpected(failure("read", path));
        if (got == 0) return text;
        text.append(buffer, got);
    }
}

// Windows cannot flush a folder; MOVEFILE_WRITE_THROUGH makes the rename
// itself reach the disk before the call returns instead.
OsStatus replaceFile(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode,
                     Durability durability) {
    if (auto usable = usableName(path); !usable) return std::unexpected(usable.error());
    const bool flush = durability == Durability::flushed;
    std::filesystem::path tmp;
    std::wstring tmpName;
    Handle file;
    for (int attempt = 0; attempt < 100 && !file; ++attempt) {
        tmp = tempName(path);
        tmpName = systemPath(tmp);
        file.reset(sys(FileCall::open, tmp, [&] {
            return CreateFileW(tmpName.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        }));
        if (!file && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (!file) return std::unexpected(failure("create", tmp));
    auto abandon = [&](OsError error) {
        file.reset();
        DeleteFileW(tmpName.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = writeAll(file.get(), bytes, tmp); !written) return abandon(written.error());
    if (flush && !sys(FileCall::sync, tmp, [&] { return FlushFileBuffers(file.get()); }))
        return abandon(failure("sync", tmp));
    if (!CloseHandle(file.release())) return abandon(failure("close", tmp));
    const std::wstring target = systemPath(path);
    const DWORD flags = MOVEFILE_REPLACE_EXISTING | (flush ? MOVEFILE_WRITE_THROUGH : 0);
    if (!sys(FileCall::rename, path, [&] { return renameOver(tmpName, target, flags) ? TRUE : FALSE; }))
        return abandon(failure("rename", path));
    // Windows keeps one permission bit of its own: read-only.
    if ((mode & std::filesystem::perms::owner_write) == std::filesystem::perms::none) {
        const DWORD attributes = GetFileAttributesW(target.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(target.c_str(), attributes | FILE_ATTRIBUTE_READONLY);
    }
    return {};
}

namespace {

// Deletes `name` (a \\?\ path, so that no length limit applies) and all
// below it; a link to a folder goes itself, never what it points to.
// Windows refuses to delete a read-only entry, where Linux only asks whether
// the folder holding it may be written, so the flag is taken off first.
// The first failure is kept in `error`; the rest is still tried.
std::uintmax_t deleteTree(const std::wstring& name, DWORD& error) {
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        const DWORD missing = GetLastError();
        if (missing != ERROR_FILE_NOT_FOUND && missing != ERROR_PATH_NOT_FOUND && !error) error = missing;
        return 0;
    }
    if (attributes & FILE_ATTRIBUTE_READONLY) SetFileAttributesW(name.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
    const bool folder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    std::uintmax_t removed = 0;
    if (folder && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        WIN32_FIND_DATAW found;
        HANDLE search = FindFirstFileExW((name + L"\\*").c_str(), FindExInfoBasic, &found, FindExSearchNameMatch,
                                         nullptr, 0);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring entry = found.cFileName;
                if (entry != L"." && entry != L"..") removed += deleteTree(name + L"\\" + entry, error);
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
    }
    if (folder ? RemoveDirectoryW(name.c_str()) : DeleteFileW(name.c_str())) return removed + 1;
    if (!error) error = GetLastError();
    return removed;
}

}  // namespace

std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& ec) {
    DWORD error = 0;
    const std::uintmax_t removed = deleteTree(pathForm(path, true), error);
    ec = error ? std::error_code(static_cast<int>(error), std::system_category()) : std::error_code();
    return error ? static_cast<std::uintmax_t>(-1) : removed;
}

std::FILE* openCFile(const std::filesystem::path& path, const char* mode) {
    return _wfopen(systemPath(path).c_str(), win::widen(mode).c_str());
}

}  // namespace bv::platform

#endif  // _WIN32
