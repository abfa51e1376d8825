// The Windows system layer, run on Windows (or under Wine): files with
// names Windows treats specially, the instance mutex across processes,
// ports, PATH lookups, folders from the environment, addresses and sockets.
#ifdef _WIN32

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <aclapi.h>
#include <shellapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/outgoing.h"
#include "platform/platform.h"

namespace bv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A folder of our own below the system's temporary folder (or `base`),
// removed with everything in it.
class Folder {
public:
    // Tries bv-win-<process id>-<n> with a counter shared by every Folder in the process, stepping
    // on while the name exists. Any other CreateDirectoryW error throws.
    explicit Folder(const fs::path& base = fs::temp_directory_path()) {
        static std::atomic<int> counter{0};
        for (;;) {
            path_ = base / (L"bv-win-" + std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(++counter));
            if (CreateDirectoryW(path_.c_str(), nullptr)) break;
            if (GetLastError() != ERROR_ALREADY_EXISTS) throw std::runtime_error("cannot make a test folder");
        }
    }
    ~Folder() { removeTree(longForm(path_)); }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const fs::path& name) const { return path_ / name; }

    // The \\?\ form, which the test's own checks use for paths past 260.
    static fs::path longForm(const fs::path& path) {
        std::wstring text = fs::absolute(path).lexically_normal().native();
        for (auto& c : text)
            if (c == L'/') c = L'\\';
        // A path that already has the prefix is returned as it is, not prefixed twice.
        return text.starts_with(L"\\\\?\\") ? fs::path(text) : fs::path(L"\\\\?\\" + text);
    }

private:
    // Everything below `prefixed` (a \\?\ path), read-only files too.
    static void removeTree(const fs::path& prefixed) {
        WIN32_FIND_DATAW found{};
        // Listing "<folder>\*" gives every entry, including "." and "..", which are skipped below.
        HANDLE find = FindFirstFileW((prefixed.native() + L"\\*").c_str(), &found);
        if (find != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring name = found.cFileName;
                if (name == L"." || name == L"..") continue;
                const std::wstring child = prefixed.native() + L"\\" + name;
                // Attributes are reset to FILE_ATTRIBUTE_NORMAL first because Windows will not
                // delete read-only entries.
                SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
                const DWORD kind = found.dwFileAttributes;
                // Recursion is only into real folders. A reparse-point folder is removed as a
                // link, so nothing outside the tree is entered.
                if ((kind & FILE_ATTRIBUTE_DIRECTORY) && !(kind & FILE_ATTRIBUTE_REPARSE_POINT)) removeTree(child);
                else if (kind & FILE_ATTRIBUTE_DIRECTORY) RemoveDirectoryW(child.c_str());
                else DeleteFileW(child.c_str());
            } while (FindNextFileW(find, &found));
            FindClose(find);
        }
        // Runs after the listing is closed, so the folder is empty when it is removed.
        RemoveDirectoryW(prefixed.c_str());
    }

    fs::path path_;
};

// The names in a folder, by the wide calls themselves: the runtime's folder
// listing does not take paths past 260 characters.
std::vector<std::wstring> namesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    // Goes through longForm, so folders deeper than 260 characters can be listed.
    HANDLE find = FindFirstFileW((Folder::longForm(folder).native() + L"\\*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot list a test folder");
    do {
        const std::wstring name = found.cFileName;
        if (name != L"." && name != L"..") names.push_back(name);
    } while (FindNextFileW(find, &found));
    FindClose(find);
    // Sorted so tests can compare against a fixed list whatever order FindNextFileW returns.
    std::sort(names.begin(), names.end());
    return names;
}

std::string contentOf(const fs::path& file) {
    // Read in binary, so CR/LF translation never changes what replaceFile wrote.
    std::ifstream in(Folder::longForm(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Sets (or with nullopt removes) a variable of ours for one scope.
class ScopedVariable {
public:
    ScopedVariable(const wchar_t* name, std::optional<std::wstring> value) : name_(name) {
        // The buffer is sized 32767 wide characters so one call can read the whole value.
        std::wstring old(32767, L'\0');
        const DWORD length = GetEnvironmentVariableW(name, old.data(), static_cast<DWORD>(old.size()));
        // A length of 0 only means unset when the call reports ERROR_ENVVAR_NOT_FOUND. Otherwise
        // the value, empty or not, is kept for restoring.
        if (length > 0 || GetLastError() != ERROR_ENVVAR_NOT_FOUND) old_ = old.substr(0, length);
        // A null value pointer deletes the variable instead of setting it empty.
        SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    // Puts back the old value, or deletes the variable if it did not exist before.
    ~ScopedVariable() { SetEnvironmentVariableW(name_, old_ ? old_->c_str() : nullptr); }

private:
    const wchar_t* name_;
    std::optional<std::wstring> old_;
};

// Reads the bytes as UTF-8 and returns the UTF-16 text that Windows calls take.
std::wstring wide(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())).native(); }

// Runs this test program again with one test selected and the variables
// given; its exit code (0: the test passed).
int runSelf(const std::string& filter, std::vector<std::pair<std::wstring, std::wstring>> variables) {
    auto self = ownProgramPath();
    if (!self) throw std::runtime_error(self.error().what);
    std::vector<ScopedVariable> set;
    // Reserving first means emplace_back never reallocates. A reallocation would destroy
    // moved-from ScopedVariables, whose destructors would reset the variables before the child
    // starts.
    set.reserve(variables.size());
    // The names point into the by-value variables vector, which lives until the function returns,
    // after every ScopedVariable is gone.
    for (auto& [name, value] : variables) set.emplace_back(name.c_str(), value);
    // The program path is quoted so a path with spaces stays one argument. The filter selects the
    // single test the second copy runs.
    std::wstring line = L"\"" + self->native() + L"\" --gtest_filter=" + wide(filter);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // A null environment means the child inherits this process's environment, including the
    // variables just set. line.data() is passed because CreateProcessW may write into the
    // command-line buffer.
    if (!CreateProcessW(self->c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
        throw std::runtime_error("cannot start the test program again");
    CloseHandle(info.hThread);
    // Waits up to 60 seconds. A copy still running then is killed with exit code 99 and reported
    // by throwing.
    if (WaitForSingleObject(info.hProcess, 60000) != WAIT_OBJECT_0) {
        TerminateProcess(info.hProcess, 99);
        CloseHandle(info.hProcess);
        throw std::runtime_error("the second copy did not end");
    }
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    CloseHandle(info.hProcess);
    // gtest exits with 0 when the selected tests pass or are skipped.
    return static_cast<int>(code);
}

std::optional<std::wstring> variable(const wchar_t* name) {
    std::wstring value(32767, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
    // An empty variable and an unset one both come back as nullopt.
    if (length == 0) return std::nullopt;
    return value.substr(0, length);
}

// ------------------------------------------------------------------- files

TEST(WinFiles, KoreanAndSpacedNamesRoundTripAndLeaveNothingElse) {
    Folder dir;
    // A folder and file name with Korean letters, spaces and an accented letter check that
    // non-ASCII paths survive the round trip.
    const fs::path folder = dir / fs::path(u8"내 서버 폴더 é");
    fs::create_directory(folder);
    const fs::path file = folder / fs::path(u8"서버 설정.properties");
    const std::string text = "motd=\xEC\x95\x88\xEB\x85\x95\n";
    // The first call creates the file, and the second checks replacement over an existing one.
    ASSERT_TRUE(replaceFile(file, "old", fs::perms(0644)));
    auto written = replaceFile(file, text, fs::perms(0644));
    ASSERT_TRUE(written) << written.error().what;
    EXPECT_EQ(contentOf(file), text);
    auto read = readFile(file);
    ASSERT_TRUE(read) << read.error().what;
    EXPECT_EQ(*read, text);
    // The only name left in the folder is the file itself, so no temporary file from either
    // replace remains.
    EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{file.filename()});
}

// 300 characters and more: a world folder deep in a user's documents.
TEST(WinFiles, PathsPastTheClassicLimitWork) {
    // Segments are appended until the folder path reaches 300 characters, past the classic
    // 260-character limit.
    Folder dir;
    fs::path folder = dir.path();
    while (folder.native().size() < 300) folder /= fs::path(u8"아주 긴 폴더 이름 abcdefghijklmnopqrstuvwxyz");
    fs::create_directories(Folder::longForm(folder));
    const fs::path file = folder / L"level.dat";
    ASSERT_GT(file.native().size(), 300u);
    // The second text is longer than the first, so the read shows the file was replaced, not just
    // partly overwritten.
    for (const std::string text : {"first", "second, longer"}) {
        auto written = replaceFile(file, text, fs::perms(0644));
        ASSERT_TRUE(written) << written.error().what;
        auto read = readFile(file);
        ASSERT_TRUE(read) << read.error().what;
        EXPECT_EQ(*read, text);
    }
    EXPECT_EQ(contentOf(file), "second, longer");
    EXPECT_EQ(namesIn(folder), std::vector<std::wstring>{L"level.dat"});
    // A missing file in a long-path folder reads as notFound, not as a generic failure.
    EXPECT_EQ(readFile(folder / L"missing.dat").error().kind, OsErrorKind::notFound);
}

// On Linux a rename replaces a file whatever its mode; a read-only file is
// replaced here too, and a mode without the owner's write makes one.
TEST(WinFiles, AReadOnlyTargetIsReplacedAndAReadOnlyModeIsKept) {
    Folder dir;
    const fs::path file = dir / L"server.properties";
    // Mode 0444 lacks the owner's write bit, which replaceFile turns into the read-only attribute.
    ASSERT_TRUE(replaceFile(file, "old", fs::perms(0444)));
    EXPECT_NE(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    // Replacing a read-only target succeeds here, and the new 0644 mode clears the attribute.
    auto written = replaceFile(file, "new", fs::perms(0644));
    ASSERT_TRUE(written) << written.error().what;
    EXPECT_EQ(contentOf(file), "new");
    EXPECT_EQ(GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"server.properties"});
}

// A device name opens the device (CON is the console, NUL swallows
// everything): each is refused before anything is opened or written.
TEST(WinFiles, DeviceNamesAreRefusedWithoutTouchingTheDevice) {
    // Reserved device names are refused with or without an extension, in any case, and with a
    // space before the dot, along with a superscript digit, CONOUT$, and names ending in a dot or
    // a space.
    Folder dir;
    const wchar_t* names[] = {L"CON", L"NUL", L"COM1", L"con.json", L"Lpt9.txt", L"aux .log", L"PRN",
                              L"COM\u00b9", L"CONOUT$", L"world.", L"world "};
    for (const wchar_t* name : names) {
        const fs::path file = dir / name;
        auto written = replaceFile(file, "data", fs::perms(0644));
        ASSERT_FALSE(written) << fs::path(name).string();
        // Each refusal carries ERROR_INVALID_NAME as its code.
        EXPECT_EQ(written.error().code, ERROR_INVALID_NAME) << written.error().what;
        EXPECT_FALSE(readFile(file)) << fs::path(name).string();
    }
    // A world folder named like a device is refused the same way.
    EXPECT_FALSE(replaceFile(dir / L"COM1" / L"level.dat", "x", fs::perms(0644)));
    // No refused name created anything in the folder.
    EXPECT_TRUE(namesIn(dir.path()).empty());
    // Names that only start like a device are ordinary.
    for (const wchar_t* name : {L"CONSOLE.txt", L"COM10", L"nul-world", L"LPT"})
        EXPECT_TRUE(replaceFile(dir / name, "ok", fs::perms(0644))) << fs::path(name).string();
    // All four names that merely start like a device were written as ordinary files.
    EXPECT_EQ(namesIn(dir.path()).size(), 4u);
}

// Windows refuses to delete read-only entries; removeAll clears the flag
// of each one inside the tree, Korean names and long paths too.
TEST(WinFiles, RemoveAllDeletesReadOnlyFilesAndFolders) {
    Folder dir;
    const fs::path world = dir / fs::path(u8"내 월드");
    const fs::path deep = world / std::wstring(120, L'd') / std::wstring(120, L'e');
    fs::create_directories(Folder::longForm(deep));
    for (const fs::path& file : {world / L"session.lock", deep / fs::path(u8"지역.mca")}) {
        // Each file is written with mode 0444, so it carries the read-only attribute, which is
        // confirmed on the next line.
        ASSERT_TRUE(replaceFile(file, "x", fs::perms(0444)));
        EXPECT_NE(GetFileAttributesW(Folder::longForm(file).c_str()) & FILE_ATTRIBUTE_READONLY, 0u);
    }
    // A read-only folder inside the tree, which removeAll must also clear.
    SetFileAttributesW(Folder::longForm(deep).c_str(), FILE_ATTRIBUTE_READONLY);
    std::error_code ec;
    // removeAll returns how many entries it removed, so a count above zero with no error means it
    // deleted the tree.
    EXPECT_GT(removeAll(world, ec), 0u);
    EXPECT_FALSE(ec) << ec.message();
    EXPECT_FALSE(fs::exists(world));
    // On a path that no longer exists it removes nothing and reports no error.
    EXPECT_EQ(removeAll(world, ec), 0u);  // nothing there: nothing to do
    EXPECT_FALSE(ec) << ec.message();
}

// A build folder below a place every user shares: made by us, it is ours
// alone; one the parent's rights reach into is not.
TEST(WinFolders, APrivateFolderIsOursAloneAndSharedPlacesComeFromTheEnvironment) {
    Folder dir;
    const fs::path mine = dir / L"NorvaleBrightvane";
    // Created fresh, the folder must read as private.
    ASSERT_TRUE(createPrivateFolder(mine));
    EXPECT_TRUE(isPrivateFolder(mine));
    // Calling it again on an existing folder still succeeds.
    ASSERT_TRUE(createPrivateFolder(mine));  // already there: left as it is
    // Fails when the parent does not exist, since no parent folders are created.
    EXPECT_FALSE(createPrivateFolder(dir / L"missing" / L"child"));
    {
        ScopedVariable data(L"ProgramData", (dir / L"ProgramData").native());
        ScopedVariable drive(L"SystemDrive", L"Q:");
        ScopedVariable local(L"LOCALAPPDATA", (dir / fs::path(u8"로컬")).native());
        // ProgramData is taken as a path, and SystemDrive "Q:" becomes the drive root "Q:\".
        EXPECT_EQ(sharedWritableFolders(), (std::vector<fs::path>{dir / L"ProgramData", L"Q:\\"}));
        EXPECT_EQ(userCacheFolder(), dir / fs::path(u8"로컬"));
    }
    {
        ScopedVariable data(L"ProgramData", std::nullopt);
        ScopedVariable drive(L"SystemDrive", std::nullopt);
        // With both variables unset, no shared folders are reported.
        EXPECT_TRUE(sharedWritableFolders().empty());
    }
}

TEST(WinFiles, AFailedStepLeavesTheOldContentAndNoTemporaryFile) {
    Folder dir;
    const fs::path file = dir / L"ops.json";
    ASSERT_TRUE(replaceFile(file, "old", fs::perms(0644)));
    // Each round fails a different step with ERROR_DISK_FULL; the hook compares against failing.
    for (FileCall failing : {FileCall::open, FileCall::write, FileCall::sync, FileCall::rename}) {
        setFileFaultHook([&](FileCall call, const fs::path&) { return call == failing ? ERROR_DISK_FULL : 0; });
        auto written = replaceFile(file, "new", fs::perms(0644));
        // The hook is cleared before the ASSERT below, so a failure never leaves it installed.
        setFileFaultHook(nullptr);
        ASSERT_FALSE(written) << static_cast<int>(failing);
        EXPECT_EQ(written.error().code, ERROR_DISK_FULL);
        // However far the replace got, the old content stays and no temporary file is left beside
        // it.
        EXPECT_EQ(contentOf(file), "old");
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::wstring>{L"ops.json"}) << static_cast<int>(failing);
    }
    EXPECT_FALSE(replaceFile(dir / L"no-folder" / L"x", "y", fs::perms(0644)));
}

TEST(WinFiles, UnflushedReplaceSkipsTheFlushButStillRenames) {
    Folder dir;
    std::vector<FileCall> calls;
    setFileFaultHook([&](FileCall call, const fs::path&) {
        calls.push_back(call);
        // If a flush were attempted, ERROR_WRITE_FAULT would fail the replace; with
        // Durability::none it never is.
        return call == FileCall::sync ? ERROR_WRITE_FAULT : 0;
    });
    auto written = replaceFile(dir / L".rovo-url", "http://127.0.0.1:1/", fs::perms(0600), Durability::none);
    setFileFaultHook(nullptr);
    ASSERT_TRUE(written) << written.error().what;
    // Only open, write and rename are called.
    EXPECT_EQ(calls, (std::vector<FileCall>{FileCall::open, FileCall::write, FileCall::rename}));
    EXPECT_EQ(contentOf(dir / L".rovo-url"), "http://127.0.0.1:1/");
}

// A drive other than the temporary folder's (Wine maps Z: to the root).
TEST(WinFiles, AFolderOnAnotherDriveWorks) {
    // The drive letter of the temporary folder, which is skipped because the test needs a
    // different drive.
    const wchar_t ownDrive = fs::temp_directory_path().native().front();
    std::optional<Folder> dir;
    for (wchar_t letter = L'C'; letter <= L'Z' && !dir; ++letter) {
        // GetLogicalDrives sets bit 0 for A, so letter D checks bit 3 (mask 0x8). Drives absent
        // from the mask are skipped.
        if (towupper(letter) == towupper(ownDrive) || !(GetLogicalDrives() & (1u << (letter - L'A')))) continue;
        const fs::path base = std::wstring{letter, L':', L'\\', L't', L'm', L'p'};
        // Only fixed drives with an existing \tmp folder are used. The first drive that qualifies
        // ends the loop.
        if (GetDriveTypeW((std::wstring{letter, L':', L'\\'}).c_str()) != DRIVE_FIXED) continue;
        if (!fs::is_directory(base)) continue;
        dir.emplace(base);
    }
    // Skipped rather than failed when no such drive exists.
    if (!dir) GTEST_SKIP() << "no second fixed drive with a tmp folder";
    const fs::path file = *dir / fs::path(u8"월드.json");
    ASSERT_TRUE(replaceFile(file, "far", fs::perms(0644)));
    EXPECT_EQ(*readFile(file), "far");
}

// ----------------------------------------------------------- instance lock

// The child's half of the test below: reports what it found in the file
// the parent named. Does nothing when run on its own.
TEST(WinInstanceLockChild, ReportsWhatItFinds) {
    // Both variables are set only by runSelf in the parent test, so a normal run skips this test.
    const auto name = variable(L"BV_LOCK_CHILD_NAME");
    const auto out = variable(L"BV_LOCK_CHILD_OUT");
    if (!name || !out) GTEST_SKIP() << "only as the second process of the lock test";
    // No folder is passed, only the name, so the name alone must find the parent's lock.
    auto lock = acquireInstanceLock({}, fs::path(*name).string());
    const std::string found = lock ? "acquired"
                              : lock.error().kind == OsErrorKind::heldElsewhere ? "held"
                                                                               : "failed: " + lock.error().what;
    // The report is written for the parent to read after this copy exits.
    std::ofstream(fs::path(*out), std::ios::binary) << found;
}

TEST(WinInstanceLock, IsSeenHeldByAnotherProcessUntilReleased) {
    Folder dir;
    // The process id and tick count make the name unique to this run.
    const std::wstring name = L"BrightvaneTest-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(GetTickCount64());
    const fs::path out = dir / L"child.txt";
    auto childSees = [&] {
        std::error_code ec;
        // The old report is deleted first, so a report from an earlier run can never be read as
        // this one.
        fs::remove(out, ec);
        EXPECT_EQ(runSelf("WinInstanceLockChild.*", {{L"BV_LOCK_CHILD_NAME", name}, {L"BV_LOCK_CHILD_OUT", out}}), 0);
        return contentOf(out);
    };
    {
        // The folder and the child's empty folder differ, yet the child meets the same lock
        // through the name.
        auto lock = acquireInstanceLock(dir.path(), fs::path(name).string());
        ASSERT_TRUE(lock) << lock.error().what;
        EXPECT_TRUE(lock->held());
        // "held" shows a separate process sees the lock, not just this one.
        EXPECT_EQ(childSees(), "held");
        auto again = acquireInstanceLock(dir.path(), fs::path(name).string());
        ASSERT_FALSE(again);
        EXPECT_EQ(again.error().kind, OsErrorKind::heldElsewhere);
        InstanceLock moved = std::move(*lock);
        EXPECT_TRUE(moved.held());
        // The lock moved into a new object still holds it for other processes.
        EXPECT_EQ(childSees(), "held");
    }
    // After release, the child takes the lock; it lets go when the child exits.
    EXPECT_EQ(childSees(), "acquired");
    auto afterwards = acquireInstanceLock(dir.path(), fs::path(name).string());
    // Succeeds only if the child's lock ended with the child.
    EXPECT_TRUE(afterwards) << "the child's lock ended with the child";
}

// ------------------------------------------------------------------- ports

class WinsockTest : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data{};
        // Each test starts Winsock version 2.2 and fails at once if that is refused.
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override {
        // Every socket made by bound, plus any pushed in by a test, is closed before WSACleanup.
        for (SOCKET s : sockets_) closesocket(s);
        WSACleanup();
    }

    // A socket bound to the any-address or loopback on a port the system
    // picks (listening when it is TCP); its port.
    std::uint16_t bound(int family, int type, bool loopback, SOCKET* out = nullptr) {
        // Each socket is tracked in sockets_ right away, so TearDown closes it even if a later
        // step throws.
        SOCKET s = socket(family, type, 0);
        if (s == INVALID_SOCKET) throw std::runtime_error("socket");
        sockets_.push_back(s);
        sockaddr_storage address{};
        int length = sizeof address;
        if (family == AF_INET6) {
            const DWORD on = 1;
            // IPv6 sockets here are always IPv6-only, so they never hold the IPv4 port.
            setsockopt(s, IPPROTO_IPV6, IPV6_V6ONLY, reinterpret_cast<const char*>(&on), sizeof on);
            auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
            v6->sin6_family = AF_INET6;
            v6->sin6_addr = loopback ? in6addr_loopback : in6addr_any;
            // The length passed to bind is the exact size of the address family's structure.
            length = sizeof(sockaddr_in6);
        } else {
            auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
            v4->sin_family = AF_INET;
            v4->sin_addr.s_addr = htonl(loopback ? INADDR_LOOPBACK : INADDR_ANY);
            length = sizeof(sockaddr_in);
        }
        if (bind(s, reinterpret_cast<sockaddr*>(&address), length) != 0) throw std::runtime_error("bind");
        if (type == SOCK_STREAM && listen(s, 4) != 0) throw std::runtime_error("listen");
        // Port 0 was requested, and getsockname reports the port the system chose.
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
        if (out) *out = s;
        return ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                        : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }

    std::vector<SOCKET> sockets_;
};

TEST_F(WinsockTest, APortInUseReadsTakenAndAFreeOneFree) {
    // Held by a TCP socket on the any-address, the port reads taken both for IPv4 TCP and for TCP
    // in general.
    const std::uint16_t tcp = bound(AF_INET, SOCK_STREAM, false);
    EXPECT_FALSE(canBindTcp4(tcp));
    EXPECT_FALSE(canBindTcp(tcp));
    const std::uint16_t udp = bound(AF_INET, SOCK_DGRAM, false);
    EXPECT_FALSE(canBindUdp4(udp));
    // A program listening on loopback only holds the port too.
    const std::uint16_t local = bound(AF_INET, SOCK_STREAM, true);
    // The loopback-only listener makes the port read taken too.
    EXPECT_FALSE(canBindTcp4(local));

    SOCKET probe = INVALID_SOCKET;
    const std::uint16_t freed = bound(AF_INET, SOCK_STREAM, true, &probe);
    // The socket is closed here and dropped from sockets_ below, so TearDown does not close the
    // same handle again.
    closesocket(probe);
    sockets_.erase(std::find(sockets_.begin(), sockets_.end(), probe));
    // The closed port now reads free for TCP and UDP.
    EXPECT_TRUE(canBindTcp4(freed));
    EXPECT_TRUE(canBindUdp4(freed));
    // Nothing stays bound after a probe.
    EXPECT_TRUE(canBindTcp4(freed));
    // A real bind afterwards still works, so the probes left nothing bound.
    EXPECT_NO_THROW(bound(AF_INET, SOCK_STREAM, false));
}

TEST_F(WinsockTest, AnIpv6ListenerTakesOnlyIpv6) {
    SOCKET s = socket(AF_INET6, SOCK_STREAM, 0);
    if (s == INVALID_SOCKET) {
        // Port 1 is an arbitrary example: without IPv6 the probe reports any IPv6 port free.
        EXPECT_TRUE(canBindTcp6(1)) << "a machine without IPv6 has every IPv6 port free";
        GTEST_SKIP() << "no IPv6 here";
    }
    closesocket(s);
    const std::uint16_t port = bound(AF_INET6, SOCK_STREAM, false);
    EXPECT_FALSE(canBindTcp6(port));
    EXPECT_FALSE(canBindTcp(port));
    // An IPv6-only listener takes the port for IPv6 and for TCP in general, but IPv4 TCP stays
    // free.
    EXPECT_TRUE(canBindTcp4(port));
}

// ----------------------------------------------------------------- sockets

TEST_F(WinsockTest, AConnectionCarriesBytesAndSeesItsPeerGo) {
    SOCKET listener = INVALID_SOCKET;
    const std::uint16_t port = bound(AF_INET, SOCK_STREAM, true, &listener);
    // The listener's backlog completes the connection before accept runs.
    auto client = tcpConnect("127.0.0.1", port, 5s);
    ASSERT_TRUE(client) << client.error().what;
    SOCKET server = accept(listener, nullptr, nullptr);
    ASSERT_NE(server, INVALID_SOCKET);
    const auto sock = client->handle();

    EXPECT_EQ(socketPeerAddress(sock).ip, "127.0.0.1");
    EXPECT_EQ(socketPeerAddress(sock).port, port);
    EXPECT_EQ(socketLocalAddress(sock).ip, "127.0.0.1");
    EXPECT_GT(socketLocalAddress(sock).port, 0);
    // With no data sent, readability times out after 50 ms.
    EXPECT_EQ(waitReadable(sock, 50ms), SocketWait::timedOut);
    EXPECT_EQ(waitWritable(sock, 1s), SocketWait::ready);
    EXPECT_FALSE(socketPeerGone(sock));

    // socketSend returns the number of bytes sent.
    ASSERT_EQ(socketSend(sock, "ping"), 4);
    char buffer[16] = {};
    ASSERT_EQ(recv(server, buffer, sizeof buffer, 0), 4);
    EXPECT_EQ(std::string(buffer, 4), "ping");

    // What the peer sent before it went is still read; only then is it gone.
    ASSERT_EQ(send(server, "pong", 4, 0), 4);
    // The peer closes right after sending "pong", so data and end of stream arrive together.
    closesocket(server);
    ASSERT_EQ(waitReadable(sock, 5s), SocketWait::ready);
    // The peer reads as present while unread bytes remain.
    EXPECT_FALSE(socketPeerGone(sock)) << "bytes are still waiting";
    char got[16] = {};
    ASSERT_EQ(socketReceive(sock, got), 4);
    EXPECT_EQ(std::string(got, 4), "pong");
    // Only after the bytes are read does the peer read as gone, and a further receive returns 0.
    EXPECT_TRUE(socketPeerGone(sock));
    EXPECT_EQ(socketReceive(sock, got), 0);
}

// The HTTP server ends idle connections this way while their threads wait.
TEST_F(WinsockTest, ShutdownWakesAThreadWaitingOrReceiving) {
    SOCKET listener = INVALID_SOCKET;
    const std::uint16_t port = bound(AF_INET, SOCK_STREAM, true, &listener);
    // One round blocks in waitReadable, the other in socketReceive.
    for (const bool receiving : {false, true}) {
        auto client = tcpConnect("127.0.0.1", port, 5s);
        ASSERT_TRUE(client) << client.error().what;
        // The accepted side is kept open in sockets_, so no end of stream wakes the thread; only
        // the shutdown can.
        sockets_.push_back(accept(listener, nullptr, nullptr));
        std::atomic<bool> woke{false};
        std::thread blocked([&, sock = client->handle()] {
            char buffer[8];
            if (receiving) (void)socketReceive(sock, buffer);
            else (void)waitReadable(sock, 30s);
            woke = true;
        });
        // The 200 ms pause lets the thread reach its blocking call before the check and the
        // shutdown.
        std::this_thread::sleep_for(200ms);
        EXPECT_FALSE(woke) << receiving;
        const auto before = std::chrono::steady_clock::now();
        socketShutdown(client->handle());
        blocked.join();
        // The wake must come well within 5 seconds, far sooner than the 30-second wait it
        // interrupts.
        EXPECT_LT(std::chrono::steady_clock::now() - before, 5s) << receiving;
        char buffer[8];
        // After shutdown, a receive returns 0 or an error.
        EXPECT_LE(socketReceive(client->handle(), buffer), 0) << receiving;
    }
}

TEST_F(WinsockTest, AClosedPortRefusesAndANameThatDoesNotResolveFails) {
    SOCKET probe = INVALID_SOCKET;
    // The port is bound and then closed, so nothing listens on it when the connect is tried.
    const std::uint16_t port = bound(AF_INET, SOCK_STREAM, true, &probe);
    closesocket(probe);
    sockets_.erase(std::find(sockets_.begin(), sockets_.end(), probe));
    auto refused = tcpConnect("127.0.0.1", port, 5s);
    ASSERT_FALSE(refused);
    // A refusal is an ordinary failure, not a time-out.
    EXPECT_EQ(refused.error().kind, OsErrorKind::failed);
    EXPECT_FALSE(tcpConnect("127.0.0.1", 0, 1s));
    // 0 and 70000 are outside the usable port range, so both connects fail.
    EXPECT_FALSE(tcpConnect("127.0.0.1", 70000, 1s));
}

TEST_F(WinsockTest, AUdpAnswerIsCutToTheSizeAskedAndSilenceTimesOut) {
    SOCKET echo = INVALID_SOCKET;
    const std::uint16_t port = bound(AF_INET, SOCK_DGRAM, true, &echo);
    // Answers one datagram with the same bytes plus 100 '!' characters, then ends.
    std::thread answer([echo] {
        char buffer[64];
        sockaddr_storage from{};
        int length = sizeof from;
        const int n = recvfrom(echo, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) return;
        const std::string reply = std::string(buffer, n) + std::string(100, '!');
        sendto(echo, reply.data(), static_cast<int>(reply.size()), 0, reinterpret_cast<sockaddr*>(&from), length);
    });
    // The answer is cut to 8 bytes: "hello" (5) plus 3 of the '!' characters gives "hello!!!".
    auto reply = udpRequest("127.0.0.1", port, "hello", 5s, 8);
    answer.join();
    ASSERT_TRUE(reply) << reply.error().what;
    EXPECT_EQ(*reply, "hello!!!");

    // The echo socket stays bound but unread after its thread ends, so the request gets no reply
    // and times out after 200 ms.
    auto silence = udpRequest("127.0.0.1", port, "anyone?", 200ms, 64);
    ASSERT_FALSE(silence);
    EXPECT_EQ(silence.error().kind, OsErrorKind::timedOut);
}

// --------------------------------------------------------------- addresses

TEST(WinAddresses, TextIsReadAndWrittenAsOnLinux) {
    struct Case {
        const char* text;
        // size is 4 for an IPv4 address and 16 for IPv6.
        std::size_t size;       // 0: not an address
        const char* written;    // how ipText writes it back
    };
    // Mixed-case and zero-run IPv6 text is written back in lower case with the zeros compressed.
    // Leading or trailing spaces, host names, out-of-range numbers and nine groups are all
    // refused.
    const Case cases[] = {
        {"127.0.0.1", 4, "127.0.0.1"},
        {"192.168.0.10", 4, "192.168.0.10"},
        {"::1", 16, "::1"},
        {"2001:DB8:0:0::1", 16, "2001:db8::1"},
        {"::ffff:10.0.0.1", 16, "::ffff:10.0.0.1"},
        {"fe80::1", 16, "fe80::1"},
        {"", 0, ""},
        {"1.2.3", 0, ""},
        {"256.1.1.1", 0, ""},
        {"1.2.3.4 ", 0, ""},
        {" 1.2.3.4", 0, ""},
        {"example.com", 0, ""},
        {"1:2:3:4:5:6:7:8:9", 0, ""},
    };
    for (const Case& c : cases) {
        const auto ip = parseIp(c.text);
        if (c.size == 0) {
            EXPECT_FALSE(ip) << c.text;
            continue;
        }
        ASSERT_TRUE(ip) << c.text;
        EXPECT_EQ(ip->bytes.size(), c.size) << c.text;
        EXPECT_EQ(ipText(*ip), c.written) << c.text;
    }
    EXPECT_EQ(ipText(IpAddress{{10, 0, 0, 255}}), "10.0.0.255");
    // Three bytes are neither 4 nor 16, so ipText returns an empty string.
    EXPECT_EQ(ipText(IpAddress{{1, 2, 3}}), "");
}

TEST(WinAddresses, TheLoopbackInterfaceIsListed) {
    const auto list = networkInterfaces();
    bool found = false;
    for (const auto& entry : list) {
        // Every interface listed must have a name.
        EXPECT_FALSE(entry.name.empty());
        if (std::find(entry.addresses.begin(), entry.addresses.end(), "127.0.0.1") != entry.addresses.end())
            found = entry.loopback && entry.up;
    }
    EXPECT_TRUE(found) << list.size() << " interfaces";
}

// ------------------------------------------------------------------ folders

TEST(WinFolders, PathLookupFollowsPathextAndFolderOrder) {
    Folder dir;
    const fs::path first = dir / fs::path(u8"도구 모음");
    const fs::path second = dir / L"second";
    fs::create_directories(first);
    fs::create_directories(second);
    for (const fs::path& file : {first / L"tool.cmd", second / L"tool.exe", second / L"other.EXE", first / L"plain"})
        std::ofstream(file) << "x";
    fs::create_directory(first / L"dir.exe");  // a folder is not a program
    // The first PATH entry is quoted and followed by an empty entry; both must be tolerated.
    ScopedVariable path(L"PATH", L"\"" + first.native() + L"\";;" + second.native());
    ScopedVariable pathext(L"PATHEXT", L".EXE;.CMD");
    // The first folder wins over the order of the extensions.
    // The file system ignores case, so the extension may come in PATHEXT's.
    auto same = [](const fs::path& found, const fs::path& file) {
        // The parent folders must match exactly, while fs::equivalent accepts the file whatever
        // case its extension is spelled in.
        std::error_code ec;
        return found.parent_path() == file.parent_path() && fs::equivalent(found, file, ec);
    };
    // tool.cmd in the first folder wins over tool.exe in the second, even though .EXE comes first
    // in PATHEXT.
    EXPECT_TRUE(same(findOnPath("tool"), first / L"tool.cmd")) << findOnPath("tool").string();
    // An explicit extension is looked up as given.
    EXPECT_EQ(findOnPath("tool.exe"), second / L"tool.exe");
    EXPECT_EQ(findOnPath("other"), second / L"other.EXE");
    // dir.exe is a folder, so it is not found as a program.
    EXPECT_EQ(findOnPath("dir"), fs::path());
    // A file without an extension listed in PATHEXT is not found.
    EXPECT_EQ(findOnPath("plain"), fs::path()) << "no extension of PATHEXT";
    EXPECT_EQ(findOnPath("missing"), fs::path());
    EXPECT_EQ(findOnPath(""), fs::path());
    {
        ScopedVariable noExt(L"PATHEXT", std::nullopt);
        // With PATHEXT unset, the default extension list still includes .cmd.
        EXPECT_TRUE(same(findOnPath("tool"), first / L"tool.cmd")) << "the usual list when PATHEXT is not set";
    }
}

TEST(WinFolders, FoldersComeFromTheEnvironment) {
    Folder dir;
    const fs::path korean = dir / fs::path(u8"사용자 홈");
    fs::create_directory(korean);
    {
        ScopedVariable profile(L"USERPROFILE", korean.native());
        ScopedVariable appData(L"APPDATA", (korean / L"AppData" / L"Roaming").native());
        // The home folder comes from USERPROFILE.
        EXPECT_EQ(*homeFolder(), korean);
        // The saves folder is built under APPDATA.
        EXPECT_EQ(gameSavesFolder(), korean / L"AppData" / L"Roaming" / L".minecraft" / L"saves");
    }
    {
        ScopedVariable profile(L"USERPROFILE", std::nullopt);
        auto home = homeFolder();
        ASSERT_TRUE(home) << home.error().what;
        // With USERPROFILE unset, a home folder still comes from somewhere else and is not empty.
        EXPECT_FALSE(home->empty());
    }
    {
        ScopedVariable tmp(L"TMP", korean.native() + L"\\");
        // The trailing backslash on TMP is dropped, so the path equals the folder and its filename
        // is not empty.
        EXPECT_EQ(tempFolder(), korean);
        EXPECT_EQ(tempFolder().filename(), korean.filename());
    }
    auto self = ownProgramPath();
    ASSERT_TRUE(self) << self.error().what;
    EXPECT_TRUE(fs::is_regular_file(*self));
    // ownProgramPath is the running .exe itself.
    EXPECT_EQ(self->extension(), L".exe");
}

TEST(WinFolders, BedrockWorldsOfEveryUserAndTheStoreApp) {
    Folder dir;
    const fs::path roaming = dir / L"Roaming";
    const fs::path local = dir / fs::path(u8"로컬");
    // User folders are created out of order, and the expected list below is sorted.
    for (const wchar_t* user : {L"9876", L"1234", L"Shared"})
        fs::create_directories(roaming / L"Minecraft Bedrock" / L"Users" / user);
    fs::create_directories(roaming / L"Minecraft Bedrock Preview" / L"Users" / L"1234");
    // A plain file among the user folders is not a user and is not listed.
    std::ofstream(roaming / L"Minecraft Bedrock" / L"Users" / L"notes.txt") << "not a user";
    ScopedVariable appData(L"APPDATA", roaming.native());
    ScopedVariable localAppData(L"LOCALAPPDATA", local.native());
    const fs::path worlds = fs::path(L"games") / L"com.mojang" / L"minecraftWorlds";
    // The sorted user roots come first, then the Preview user, then the store app's root under
    // LOCALAPPDATA. The store root is listed even though its folders were never created.
    const std::vector<fs::path> expected = {
        roaming / L"Minecraft Bedrock" / L"Users" / L"1234" / worlds,
        roaming / L"Minecraft Bedrock" / L"Users" / L"9876" / worlds,
        roaming / L"Minecraft Bedrock" / L"Users" / L"Shared" / worlds,
        roaming / L"Minecraft Bedrock Preview" / L"Users" / L"1234" / worlds,
        local / L"Packages" / L"Microsoft.MinecraftUWP_8wekyb3d8bbwe" / L"LocalState" / worlds,
    };
    EXPECT_EQ(bedrockSaveRoots(), expected);
}

// A folder anyone may write to is not private, whoever owns it.
TEST(WinFolders, AFolderOthersMayWriteToIsNotPrivate) {
    Folder dir;
    const fs::path own = dir / L"own";
    fs::create_directory(own);
    // Neither a missing path nor a file counts as a private folder.
    EXPECT_FALSE(isPrivateFolder(dir / L"missing"));
    std::ofstream(dir / L"file") << "x";
    EXPECT_FALSE(isPrivateFolder(dir / L"file"));

    // Only us, inheriting nothing: private.
    auto setAcl = [&](const fs::path& folder, bool everyoneWrites) {
        std::vector<char> buffer(1024);
        auto* acl = reinterpret_cast<PACL>(buffer.data());
        // The ACL is built in a 1024-byte buffer: full access for this process's user, plus read
        // or write for Everyone.
        InitializeAcl(acl, static_cast<DWORD>(buffer.size()), ACL_REVISION);
        HANDLE token = nullptr;
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
        DWORD size = 0;
        // The first call only reports the size needed for the TokenUser data.
        GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<char> user(size);
        GetTokenInformation(token, TokenUser, user.data(), size, &size);
        CloseHandle(token);
        PSID me = reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid;
        AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, me);
        std::vector<char> everyone(SECURITY_MAX_SID_SIZE);
        DWORD everyoneSize = static_cast<DWORD>(everyone.size());
        CreateWellKnownSid(WinWorldSid, nullptr, everyone.data(), &everyoneSize);
        AddAccessAllowedAce(acl, ACL_REVISION, everyoneWrites ? FILE_GENERIC_WRITE : FILE_GENERIC_READ,
                            everyone.data());
        std::wstring name = folder.native();
        // PROTECTED_DACL_SECURITY_INFORMATION stops rights being inherited from the parent, so
        // only the two entries above apply.
        return SetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                                     DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION, nullptr, nullptr,
                                     acl, nullptr);
    };
    ASSERT_EQ(setAcl(own, false), static_cast<DWORD>(ERROR_SUCCESS));
    // With Everyone only reading, the folder is private.
    EXPECT_TRUE(isPrivateFolder(own));
    ASSERT_EQ(setAcl(own, true), static_cast<DWORD>(ERROR_SUCCESS));
    // Once Everyone may write, the folder is not private, even though this user owns it.
    EXPECT_FALSE(isPrivateFolder(own));
}

TEST(WinFolders, SystemNamesAreWindowsOnes) {
    EXPECT_EQ(javaExeName(), "java.exe");
    EXPECT_EQ(bedrockExeName(), "bedrock_server.exe");
    EXPECT_EQ(playitExeName(), "playit.exe");
    EXPECT_EQ(runtimePackageFormat(), ArchiveFormat::zip);
    Environment env{"PATH=C:\\x"};
    addLibraryFolder(env, L"C:\\server");
    // The environment comes back unchanged; no library folder is added on Windows.
    EXPECT_EQ(env, Environment{"PATH=C:\\x"}) << "Windows looks beside the program itself";
    const fs::path curl = curlProgram();
    // Checked only when a curl program is found.
    if (!curl.empty()) {
        EXPECT_TRUE(fs::is_regular_file(curl)) << curl.string();
    }
}

// ----------------------------------------------------------------- children

// The child's half of the test below: writes what it was given.
TEST(WinDetachedChild, WritesWhatItGot) {
    const auto out = variable(L"BV_DETACHED_OUT");
    // BV_DETACHED_OUT is set only by the detached test, so a normal run skips this test.
    if (!out) GTEST_SKIP() << "only as the program the detached test starts";
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring text;
    // Every argument after the program name is written, one per line, starting with the gtest
    // filter the parent passed.
    for (int i = 1; i < count; ++i) text += std::wstring(args[i]) + L"\n";
    LocalFree(args);
    text += L"cwd=" + fs::current_path().native() + L"\n";
    // "-" stands for an unset variable.
    text += L"extra=" + variable(L"BV_DETACHED_EXTRA").value_or(L"-") + L"\n";
    const auto done = fs::path(*out);
    auto tmp = done;
    tmp += L".part";
    const std::u8string utf8 = fs::path(text).u8string();
    // The report is written to a .part file and renamed, so the parent, which waits for the final
    // name to exist, never reads half a report.
    std::ofstream(tmp, std::ios::binary) << std::string(utf8.begin(), utf8.end());
    fs::rename(tmp, done);
}

TEST(WinDetached, StartsAProgramWithItsArgumentsFolderAndEnvironment) {
    Folder dir;
    const fs::path work = dir / fs::path(u8"작업 폴더");
    fs::create_directory(work);
    const fs::path out = dir / L"out.txt";
    SpawnOptions options;
    options.program = *ownProgramPath();
    const std::vector<std::string> args = {"--gtest_filter=WinDetachedChild.*", "세계 이름", "",
                                           "quote\"inside", "trailing\\", "back\\\\\"slash", "a\tb"};
    options.args = args;
    options.workingFolder = work;
    // BV_DETACHED_OUT is not in this process's environment, so the child finding it shows the
    // given environment was passed on.
    options.environment = Environment{"BV_DETACHED_OUT=" + fs::path(out).string(),
                                      "BV_DETACHED_EXTRA=\xEA\xB0\x92", "SystemRoot=C:\\windows"};
    auto started = startDetached(options);
    ASSERT_TRUE(started) << started.error().what;
    // Polls every 50 ms, up to 600 times (30 seconds).
    for (int i = 0; i < 600 && !fs::exists(out); ++i) std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(fs::exists(out)) << "the child never wrote its report";
    std::string expected;
    for (const auto& arg : args) expected += arg + "\n";
    // The working folder is expected back as UTF-8, matching the child's report.
    expected += "cwd=" + std::string(reinterpret_cast<const char*>(work.u8string().c_str())) + "\n";
    expected += "extra=\xEA\xB0\x92\n";
    EXPECT_EQ(contentOf(out), expected);
    // The child's working folder can go once the child has ended.
    bool removed = false;
    // Windows will not remove a folder that is a running process's current folder, so success
    // (within 200 × 50 ms, or 10 seconds) means the child has ended.
    for (int i = 0; i < 200 && !removed; ++i) {
        removed = RemoveDirectoryW(work.c_str());
        if (!removed) std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(removed) << "the child did not end";

    SpawnOptions missing;
    missing.program = L"no-such-program-anywhere";
    // A program that cannot be found fails to start.
    EXPECT_FALSE(startDetached(missing));
}

// ------------------------------------------------------ termination requests

bool waitForFile(const fs::path& file, std::chrono::milliseconds limit) {
    // Polls every 20 ms and gives up once the deadline has passed.
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(file)) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The child's half of the test below: holds the requests, says it is ready,
// and once the parent has sent its Ctrl+Break starts the handler, which must
// still see that request.
TEST(WinTerminationChild, HandlesARequestThatCameWhileHeld) {
    const auto folder = variable(L"BV_TERMINATION_FOLDER");
    // BV_TERMINATION_FOLDER is set only by the termination test, so a normal run skips this test.
    if (!folder) GTEST_SKIP() << "only as the second process of the termination test";
    const fs::path dir(*folder);
    // Requests are held before "ready" is written, so the Ctrl+Break that follows arrives while
    // they are held.
    holdTerminationRequests();
    std::ofstream(dir / L"ready") << "ready";
    ASSERT_TRUE(waitForFile(dir / L"sent", 30s));
    std::atomic<int> calls{0};
    // The handler is registered only after the request was sent, so it must be given the held
    // request.
    onTerminationRequest([&] { ++calls; });
    // Waits up to 250 × 20 ms (5 seconds) for the call.
    for (int i = 0; i < 250 && calls == 0; ++i) std::this_thread::sleep_for(20ms);
    // The parent expects exactly "1": one request, one handler call.
    std::ofstream(dir / L"result") << calls.load();
}

TEST(WinTermination, ARequestWaitsForItsHandlerAndDoesNotEndTheProgram) {
    Folder dir;
    auto self = ownProgramPath();
    ASSERT_TRUE(self);
    ScopedVariable folder(L"BV_TERMINATION_FOLDER", dir.path().native());
    // Console events travel through a console: make one when we run without
    // (our standard handles stay where they were).
    const HANDLE streams[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                              GetStdHandle(STD_ERROR_HANDLE)};
    // AllocConsole replaces the standard handles, so the saved ones are put back right after.
    const bool made = AllocConsole();
    SetStdHandle(STD_INPUT_HANDLE, streams[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, streams[1]);
    SetStdHandle(STD_ERROR_HANDLE, streams[2]);
    // Frees the console on every exit path, but only when this test made it.
    struct Release {
        bool made;
        ~Release() {
            if (made) FreeConsole();
        }
    } release{made};
    std::wstring line = L"\"" + self->native() + L"\" --gtest_filter=WinTerminationChild.*";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CREATE_NEW_PROCESS_GROUP makes the child's process id also its group id, so the Ctrl+Break
    // below reaches only the child's group.
    ASSERT_TRUE(CreateProcessW(self->c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NEW_PROCESS_GROUP, nullptr,
                               nullptr, &startup, &info));
    CloseHandle(info.hThread);
    ASSERT_TRUE(waitForFile(dir / L"ready", 30s));
    const bool sent = GenerateConsoleCtrlEvent(CTRL_BREAK_EVENT, info.dwProcessId);
    // The error is read at once, before later calls can overwrite it.
    const DWORD sendError = GetLastError();
    // "sent" is written whether or not the event went out, so the child stops waiting.
    std::ofstream(dir / L"sent") << "sent";
    const DWORD waited = WaitForSingleObject(info.hProcess, 30000);
    DWORD code = 0;
    GetExitCodeProcess(info.hProcess, &code);
    // A child still running after 30 seconds is killed with exit code 99.
    if (waited != WAIT_OBJECT_0) TerminateProcess(info.hProcess, 99);
    CloseHandle(info.hProcess);
    // The skip comes after the child has been cleaned up.
    if (!sent) GTEST_SKIP() << "no console to send Ctrl+Break through here (error " << sendError << ")";
    ASSERT_EQ(waited, WAIT_OBJECT_0);
    // Exit code 0 means the request did not end the child.
    EXPECT_EQ(code, 0u) << "the request did not end the child";
    EXPECT_EQ(contentOf(dir / L"result"), "1");
}

// -------------------------------------------------------------------- time

// The fields, read back as a UTC time and less the offset, give the moment.
TEST(WinTime, LocalFieldsAndOffsetAddUpToTheMoment) {
    using namespace std::chrono;
    // Three moments, one of them on a leap day.
    for (const sys_seconds moment : {sys_seconds{sys_days{2026y / January / 15} + 3h + 4min + 5s},
                                     sys_seconds{sys_days{2026y / July / 1} + 23h + 59min + 59s},
                                     sys_seconds{sys_days{2000y / February / 29} + 12h}}) {
        const LocalTime lt = localTime(moment);
        // Treats the local fields as if they were UTC. For a zone one hour ahead, fields of
        // 04:04:05 minus 3600 seconds give back 03:04:05.
        const auto fields = sys_days{year{lt.year} / lt.month / lt.day} + hours{lt.hour} + minutes{lt.minute} +
                            seconds{lt.second};
        EXPECT_EQ(fields - seconds{lt.utcOffsetSeconds}, moment);
        // c_encoding counts Sunday as 0, which is what lt.weekday must match.
        EXPECT_EQ(lt.weekday, static_cast<int>(weekday{year_month_day{year{lt.year} / lt.month / lt.day}}.c_encoding()));
        // Every moment comes with a zone name.
        EXPECT_FALSE(lt.zone.empty());
    }
}

}  // namespace
}  // namespace bv::platform

#endif  // _WIN32
