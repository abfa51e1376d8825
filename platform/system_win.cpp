#ifdef _WIN32

// Winsock before windows.h, which would otherwise bring in the old winsock.
#include <winsock2.h>
#include <ws2tcpip.h>
#include "platform/win_util.h"  // first: Winsock before windows.h
#include <aclapi.h>
#include <shellapi.h>
#include <shlobj.h>
#include <knownfolders.h>
#include <objbase.h>
#include <sddl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/platform.h"
#include "platform/socket_address.h"

namespace bv::platform {

namespace {

// ------------------------------------------------------------ helpers

// A variable of ours that is set and not empty.
std::optional<std::wstring> ownVariable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    if (length == 0 || length >= value.size()) return std::nullopt;
    value.resize(length);
    return value;
}

bool isFile(const std::filesystem::path& path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace

// ------------------------------------------------------------------- ports

namespace {

// 0 when the port can be bound on the family's any-address, else the
// Winsock error. SO_EXCLUSIVEADDRUSE: without it Windows lets a bind to the
// any-address succeed beside a program listening on one address.
int bindFailure(int family, int type, std::uint16_t port) {
    if (!win::startWinsock()) return WSANOTINITIALISED;
    const SOCKET sock = WSASocketW(family, type, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (sock == INVALID_SOCKET) return WSAGetLastError();
    const BOOL on = TRUE;
    setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&on), sizeof on);
    if (family == AF_INET6) {
        // Only IPv6, so this probe does not also claim (or collide on) IPv4.
        const DWORD v6only = 1;
        setsockopt(sock, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&v6only), sizeof v6only);
    }
    sockaddr_storage address;
    const int length = anyAddress(family, port, address);
    const int failure = bind(sock, reinterpret_cast<sockaddr*>(&address), length) == 0 ? 0 : WSAGetLastError();
    closesocket(sock);
    return failure;
}

}  // namespace

bool canBindTcp4(std::uint16_t port) { return bindFailure(AF_INET, SOCK_STREAM, port) == 0; }

bool canBindTcp6(std::uint16_t port) {
    const int failure = bindFailure(AF_INET6, SOCK_STREAM, port);
    return failure == 0 || failure == WSAEAFNOSUPPORT || failure == WSAEADDRNOTAVAIL;
}

bool canBindTcp(std::uint16_t port) { return canBindTcp4(port) && canBindTcp6(port); }

bool canBindUdp4(std::uint16_t port) { return bindFailure(AF_INET, SOCK_DGRAM, port) == 0; }

// ----------------------------------------------------------- instance lock

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : handle_(std::exchange(other.handle_, kNone)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
    if (this != &other) {
        if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
        handle_ = std::exchange(other.handle_, kNone);
    }
    return *this;
}

InstanceLock::~InstanceLock() {
    if (held()) CloseHandle(reinterpret_cast<HANDLE>(handle_));
}

// The mutex lives while any process has a handle to it, and the system
// closes our handle however we end; so its existence is the lock and nobody
// needs to own it. Another user's (an elevated copy's) mutex denies us
// access instead of reporting that it exists.
OsResult<InstanceLock> acquireInstanceLock(const std::filesystem::path&, std::string_view name) {
    const std::wstring fullName = L"Local\\" + win::widen(name);
    HANDLE mutex = CreateMutexW(nullptr, FALSE, fullName.c_str());
    const DWORD error = GetLastError();
    if (mutex && error != ERROR_ALREADY_EXISTS) return InstanceLock(reinterpret_cast<std::intptr_t>(mutex));
    if (mutex) CloseHandle(mutex);
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_ACCESS_DENIED)
        return std::unexpected(OsError{OsErrorKind::heldElsewhere, static_cast<int>(error),
                                       "Local\\" + std::string(name) + " is held by another process"});
    return std::unexpected(win::osError("mutex Local\\" + std::string(name), error));
}

// ----------------------------------------------------------------- desktop

// A service or a scheduled task without a logged-on user runs on a window
// station nobody sees; a window opened there goes nowhere.
bool hasDesktopSession() {
    HWINSTA station = GetProcessWindowStation();
    if (!station) return false;
    USEROBJECTFLAGS flags{};
    if (!GetUserObjectInformationW(station, UOI_FLAGS, &flags, sizeof flags, nullptr)) return false;
    return (flags.dwFlags & WSF_VISIBLE) != 0;
}

// The environment names no display here: the session is the window station's.
bool hasDesktopSession(const Environment&) { return hasDesktopSession(); }

bool hasTerminal() {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) &&
           GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
}

OsStatus openWithDesktop(const std::string& target) {
    if (!hasDesktopSession())
        return std::unexpected(OsError{OsErrorKind::noDesktop, 0, "no desktop session to open " + target});
    // The shell may hand the work to COM objects of this thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring file = win::widen(target);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    const BOOL opened = ShellExecuteExW(&info);
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (!opened) return std::unexpected(win::osError("open " + target, error));
    return {};
}

OsStatus openWithDesktop(const std::string& target, const Environment&) { return openWithDesktop(target); }

// ----------------------------------------------------------------- folders

OsResult<std::filesystem::path> ownProgramPath() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0) return std::unexpected(win::osError("own program path"));
        if (length < buffer.size()) {
            buffer.resize(length);
            return std::filesystem::path(buffer);
        }
        buffer.resize(buffer.size() * 2);
    }
}

// TMP, then TEMP, then the profile folder, as Windows' own lookup goes.
std::filesystem::path tempFolder() {
    std::wstring buffer(MAX_PATH + 1, L'\0');
    DWORD length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    if (length > buffer.size()) {
        buffer.resize(length);
        length = GetTempPathW(static_cast<DWORD>(buffer.size()), buffer.data());
    }
    if (length == 0 || length > buffer.size()) return std::filesystem::path(L"C:\\Windows\\Temp");
    buffer.resize(length);
    // "C:\Temp\" names the folder "C:\Temp": without the separator its name
    // is the last part, as everywhere else in the program.
    if (buffer.size() > 3 && (buffer.back() == L'\\' || buffer.back() == L'/')) buffer.pop_back();
    return std::filesystem::path(buffer);
}

OsResult<std::filesystem::path> homeFolder() {
    if (auto profile = ownVariable(L"USERPROFILE")) return std::filesystem::path(*profile);
    wchar_t* found = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_Profile, KF_FLAG_DEFAULT, nullptr, &found);
    if (FAILED(result)) {
        CoTaskMemFree(found);
        return std::unexpected(OsError{OsErrorKind::failed, static_cast<int>(result), "profile folder not known"});
    }
    std::filesystem::path home(found);
    CoTaskMemFree(found);
    return home;
}

namespace {

// The rights that let someone change what a folder holds, or who may.
constexpr ACCESS_MASK kWriteRights = FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_APPEND_DATA | FILE_WRITE_DATA |
                                     FILE_DELETE_CHILD | FILE_WRITE_ATTRIBUTES | FILE_WRITE_EA | DELETE | WRITE_DAC |
                                     WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

std::vector<char> tokenInformation(TOKEN_INFORMATION_CLASS kind) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    DWORD size = 0;
    GetTokenInformation(token, kind, nullptr, 0, &size);
    std::vector<char> data(size);
    if (size == 0 || !GetTokenInformation(token, kind, data.data(), size, &size)) data.clear();
    CloseHandle(token);
    return data;
}

bool isWellKnown(PSID sid, WELL_KNOWN_SID_TYPE type) { return IsWellKnownSid(sid, type); }

}  // namespace

// Ours and writable by nobody else but the machine's own accounts (the
// system and the administrators, who may write anywhere, like root).
// An elevated process makes its folders the administrators' by default, so
// the token's default owner counts as us too.
bool isPrivateFolder(const std::filesystem::path& folder) {
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
        (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return false;
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION,
                              &owner, nullptr, &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return false;
    const auto user = tokenInformation(TokenUser);
    const auto defaultOwner = tokenInformation(TokenOwner);
    PSID me = user.empty() ? nullptr : reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
    PSID meElevated = defaultOwner.empty() ? nullptr : reinterpret_cast<const TOKEN_OWNER*>(defaultOwner.data())->Owner;
    auto isUs = [&](PSID sid) { return (me && EqualSid(sid, me)) || (meElevated && EqualSid(sid, meElevated)); };
    bool ok = owner && isUs(owner) && dacl != nullptr;  // no list at all lets everyone in
    for (DWORD i = 0; ok && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) {
            ok = false;
            break;
        }
        if (header->AceType == ACCESS_DENIED_ACE_TYPE) continue;
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            ok = false;  // conditional and object entries: not worth trusting
            break;
        }
        const auto* ace = reinterpret_cast<const ACCESS_ALLOWED_ACE*>(header);
        PSID sid = const_cast<DWORD*>(&ace->SidStart);
        if ((ace->Mask & kWriteRights) == 0 || isUs(sid) || isWellKnown(sid, WinLocalSystemSid) ||
            isWellKnown(sid, WinBuiltinAdministratorsSid) || isWellKnown(sid, WinCreatorOwnerSid))
            continue;
        ok = false;
    }
    LocalFree(descriptor);
    return ok;
}

// Full control for the system, the administrators and this user; reading
// for the other users; nothing inherited from the parent.
OsStatus createPrivateFolder(const std::filesystem::path& folder) {
    const auto user = tokenInformation(TokenUser);
    wchar_t* sid = nullptr;
    if (user.empty() || !ConvertSidToStringSidW(reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid, &sid))
        return std::unexpected(win::osError("this user's SID"));
    const std::wstring sddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FA;;;" + std::wstring(sid) +
                              L")(A;OICI;0x1200a9;;;BU)";
    LocalFree(sid);
    SECURITY_ATTRIBUTES attributes{sizeof(attributes), nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &attributes.lpSecurityDescriptor, nullptr))
        return std::unexpected(win::osError("security descriptor"));
    const bool made = CreateDirectoryW(folder.c_str(), &attributes);
    const DWORD error = GetLastError();
    LocalFree(attributes.lpSecurityDescriptor);
    if (!made && error != ERROR_ALREADY_EXISTS) return std::unexpected(win::osError(win::narrow(folder.wstring()), error));
    return {};
}

std::filesystem::path userCacheFolder() {
    return std::filesystem::path(ownVariable(L"LOCALAPPDATA").value_or(L""));
}

std::vector<std::filesystem::path> sharedWritableFolders() {
    std::vector<std::filesystem::path> out;
    if (auto data = ownVariable(L"ProgramData")) out.emplace_back(*data);
    if (auto drive = ownVariable(L"SystemDrive")) out.emplace_back(*drive + L"\\");
    return out;
}

// ------------------------------------------------------------ java runtimes

std::string_view javaExeName() { return "java.exe"; }
std::string_view javacExeName() { return "javac.exe"; }
std::string_view adoptiumOs() { return "windows"; }
ArchiveFormat runtimePackageFormat() { return ArchiveFormat::zip; }

// ---------------------------------------------------------- bedrock server

std::string_view bedrockExeName() { return "bedrock_server.exe"; }
std::string_view bedrockLinkType() { return "serverBedrockWindows"; }
std::string_view bedrockDownloadFolder() { return "bin-win"; }
std::string_view bedrockVersionsKey() { return "windows"; }
std::string_view osName() { return "windows"; }
std::array<std::string_view, 2> runScriptNames() { return {"run.bat", "run.sh"}; }
std::string_view ownArgsFileName() { return "win_args.txt"; }
std::string_view foreignArgsFileName() { return "unix_args.txt"; }
std::string_view playitExeName() { return "playit.exe"; }
std::string_view playitReleaseAsset() { return "playit-windows-x86_64-signed.exe"; }

// Windows looks for a program's libraries in the program's own folder first.
void addLibraryFolder(Environment&, const std::filesystem::path&) {}

// PATH's folders (a quoted one too) and, for a name without an extension
// of its own, every extension of PATHEXT in turn.
std::filesystem::path findOnPath(std::string_view name) {
    if (name.empty()) return {};
    const std::wstring wanted = win::widen(name);
    std::vector<std::wstring> extensions;
    {
        const std::wstring list = ownVariable(L"PATHEXT").value_or(L".COM;.EXE;.BAT;.CMD");
        std::size_t start = 0;
        while (start <= list.size()) {
            const std::size_t end = std::min(list.find(L';', start), list.size());
            if (end > start) extensions.push_back(list.substr(start, end - start));
            start = end + 1;
        }
    }
    const std::wstring extension = std::filesystem::path(wanted).extension().native();
    const bool hasOwn = std::any_of(extensions.begin(), extensions.end(), [&](const std::wstring& e) {
        return CompareStringOrdinal(e.c_str(), -1, extension.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    const std::wstring path = ownVariable(L"PATH").value_or(L"");
    std::size_t start = 0;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        std::wstring dir = path.substr(start, end - start);
        std::erase(dir, L'"');
        start = end + 1;
        if (dir.empty()) continue;
        const std::filesystem::path base = std::filesystem::path(dir) / wanted;
        if (hasOwn) {
            if (isFile(base)) return base;
            continue;
        }
        for (const auto& e : extensions) {
            std::filesystem::path candidate = base;
            candidate += e;
            if (isFile(candidate)) return candidate;
        }
    }
    return {};
}

// Windows 10 (1803 on) ships curl.exe in System32; a copy on PATH otherwise.
std::filesystem::path curlProgram() {
    std::wstring system(MAX_PATH, L'\0');
    const UINT length = GetSystemDirectoryW(system.data(), static_cast<UINT>(system.size()));
    if (length > 0 && length < system.size()) {
        system.resize(length);
        const auto own = std::filesystem::path(system) / L"curl.exe";
        if (isFile(own)) return own;
    }
    return findOnPath("curl");
}

// ----------------------------------------------------------------- signals

// Windows has no SIGPIPE: a write to a closed pipe or socket fails anyway.
void ignoreBrokenPipe() {}

namespace {

struct Requests {
    std::mutex mutex;
    std::condition_variable arrived;
    unsigned pending = 0;
};

Requests& requests() {
    static auto* state = new Requests;  // never destroyed: the handler may run during exit
    return *state;
}

// Runs on a thread the system starts for each console event. Ctrl+C and
// Ctrl+Break return at once and the program goes on; after a close, a
// log-off or a shutdown the system ends the process as soon as this
// returns, so the handler waits for the program to end by itself (the
// system ends it anyway after its own time limit).
BOOL WINAPI consoleEvent(DWORD event) {
    {
        Requests& state = requests();
        std::lock_guard lock(state.mutex);
        ++state.pending;
    }
    requests().arrived.notify_all();
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) Sleep(INFINITE);
    return TRUE;
}

}  // namespace

void holdTerminationRequests() { SetConsoleCtrlHandler(consoleEvent, TRUE); }

void onTerminationRequest(std::function<void()> fn) {
    std::thread([fn = std::move(fn)] {
        Requests& state = requests();
        for (;;) {
            {
                std::unique_lock lock(state.mutex);
                state.arrived.wait(lock, [&] { return state.pending > 0; });
                --state.pending;
            }
            fn();
        }
    }).detach();
}

// ------------------------------------------------------------------- time

namespace {

constexpr std::int64_t kFileTimeEpoch = 116444736000000000;  // 1601 to 1970 in 100 ns

std::int64_t ticksOf(const SYSTEMTIME& time) {
    FILETIME file{};
    SystemTimeToFileTime(&time, &file);
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(file.dwHighDateTime) << 32) | file.dwLowDateTime);
}

// Windows names zones in full ("Korea Standard Time", and translated in
// the display names), and their initials often mislead ("Central Europe
// Standard Time" is not CEST in winter). The usual abbreviations of the
// common zones, else the offset as Java writes an unnamed zone.
std::string abbreviation(std::wstring_view key, bool daylight, int offsetSeconds) {
    struct Zone {
        std::initializer_list<std::wstring_view> keys;
        const char* standard;
        const char* summer;
    };
    static const Zone zones[] = {
        {{L"Korea Standard Time", L"North Korea Standard Time"}, "KST", "KDT"},
        {{L"Tokyo Standard Time"}, "JST", "JDT"},
        {{L"China Standard Time", L"Taipei Standard Time"}, "CST", "CDT"},
        {{L"UTC", L"Coordinated Universal Time"}, "UTC", "UTC"},
        {{L"GMT Standard Time"}, "GMT", "BST"},
        {{L"Greenwich Standard Time"}, "GMT", "GMT"},
        {{L"W. Europe Standard Time", L"Central Europe Standard Time", L"Central European Standard Time",
          L"Romance Standard Time"},
         "CET", "CEST"},
        {{L"E. Europe Standard Time", L"FLE Standard Time", L"GTB Standard Time"}, "EET", "EEST"},
        {{L"Russian Standard Time"}, "MSK", "MSK"},
        {{L"India Standard Time"}, "IST", "IST"},
        {{L"Singapore Standard Time"}, "SGT", "SGT"},
        {{L"AUS Eastern Standard Time"}, "AEST", "AEDT"},
        {{L"Atlantic Standard Time"}, "AST", "ADT"},
        {{L"Eastern Standard Time"}, "EST", "EDT"},
        {{L"Central Standard Time"}, "CST", "CDT"},
        {{L"Mountain Standard Time", L"US Mountain Standard Time"}, "MST", "MDT"},
        {{L"Pacific Standard Time"}, "PST", "PDT"},
        {{L"Alaskan Standard Time"}, "AKST", "AKDT"},
        {{L"Hawaiian Standard Time"}, "HST", "HDT"},
    };
    for (const Zone& zone : zones)
        if (std::find(zone.keys.begin(), zone.keys.end(), key) != zone.keys.end())
            return daylight ? zone.summer : zone.standard;
    if (offsetSeconds == 0) return "GMT";
    const int off = offsetSeconds < 0 ? -offsetSeconds : offsetSeconds;
    char text[16];
    std::snprintf(text, sizeof text, "GMT%c%02d:%02d", offsetSeconds < 0 ? '-' : '+', off / 3600, off % 3600 / 60);
    return text;
}

}  // namespace

LocalTime localTime(std::chrono::system_clock::time_point moment) {
    const auto secs = std::chrono::floor<std::chrono::seconds>(moment).time_since_epoch().count();
    const std::int64_t ticks = secs * 10000000 + kFileTimeEpoch;
    FILETIME file{static_cast<DWORD>(ticks & 0xffffffff), static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32)};
    SYSTEMTIME utc{}, local{};
    FileTimeToSystemTime(&file, &utc);
    // The zone's rules of that year, which may differ from today's.
    DYNAMIC_TIME_ZONE_INFORMATION zone{};
    TIME_ZONE_INFORMATION rules{};
    const bool known = GetDynamicTimeZoneInformation(&zone) != TIME_ZONE_ID_INVALID &&
                       (GetTimeZoneInformationForYear(utc.wYear, &zone, &rules) ||
                        GetTimeZoneInformation(&rules) != TIME_ZONE_ID_INVALID);
    if (!known || !SystemTimeToTzSpecificLocalTime(&rules, &utc, &local)) local = utc;
    LocalTime out;
    out.year = local.wYear;
    out.month = local.wMonth;
    out.day = local.wDay;
    out.hour = local.wHour;
    out.minute = local.wMinute;
    out.second = local.wSecond;
    out.weekday = local.wDayOfWeek;
    out.utcOffsetSeconds = static_cast<int>((ticksOf(local) - ticksOf(utc)) / 10000000);
    const bool daylight = known && out.utcOffsetSeconds != -(rules.Bias + rules.StandardBias) * 60;
    out.zone = abbreviation(zone.TimeZoneKeyName, daylight, out.utcOffsetSeconds);
    return out;
}

}  // namespace bv::platform

#endif  // _WIN32
