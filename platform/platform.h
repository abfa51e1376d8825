// The operating-system layer: processes, pipes, process facts, ports, the
// instance lock, the desktop and a few well-known folders. Everything that
// differs between Linux and Windows lives behind this header; one
// implementation file per system provides it. Text is UTF-8, paths are
// std::filesystem::path, process ids are plain 64-bit integers.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bv::platform {

// ---------------------------------------------------------------- failures

enum class OsErrorKind {
    failed,         // any other failure of a system call
    notFound,       // no such process (or it already exited)
    heldElsewhere,  // the instance lock belongs to another process
    noDesktop,      // no graphical session to open things in
    timedOut,       // the time allowed ran out first
};

struct OsError {
    OsErrorKind kind = OsErrorKind::failed;
    int code = 0;      // the system's error number, 0 when there is none
    std::string what;  // English, for logs and as the cause of a user message
};

template <class T>
using OsResult = std::expected<T, OsError>;
using OsStatus = OsResult<void>;

// -------------------------------------------------------------------- pipes

// The parent's writing end of a child's standard input. Move-only; closing it
// (or destroying it) is what tells the child its input has ended.
class PipeWriter {
public:
    PipeWriter() = default;
    explicit PipeWriter(std::intptr_t handle) : handle_(handle) {}
    PipeWriter(PipeWriter&& other) noexcept;
    PipeWriter& operator=(PipeWriter&& other) noexcept;
    ~PipeWriter();

    // Writes every byte or fails (for example when the child has gone).
    OsStatus writeAll(std::string_view bytes);
    // The same within `limit`: a reader that takes nothing ends it with a
    // failure of kind timedOut instead of blocking the writer. Bytes written
    // before the limit stay written.
    OsStatus writeAll(std::string_view bytes, std::chrono::milliseconds limit);
    void close();
    bool isOpen() const { return handle_ != kClosed; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
};

// The parent's reading end of a child's merged standard output and error.
class PipeReader {
public:
    PipeReader() = default;
    explicit PipeReader(std::intptr_t handle) : handle_(handle) {}
    PipeReader(PipeReader&& other) noexcept;
    PipeReader& operator=(PipeReader&& other) noexcept;
    ~PipeReader();

    // Blocks until some bytes arrive; returns how many, 0 once every writer
    // (the child and anything it started) has closed its end.
    OsResult<std::size_t> read(std::span<char> buffer);
    void close();
    bool isOpen() const { return handle_ != kClosed; }

private:
    static constexpr std::intptr_t kClosed = -1;
    std::intptr_t handle_ = kClosed;
};

// ---------------------------------------------------------------- processes

// An environment: complete list of NAME=VALUE entries.
using Environment = std::vector<std::string>;

// This process's environment, to copy and adjust for a child.
Environment currentEnvironment();
// The value of NAME in env, if present.
std::optional<std::string> findVariable(const Environment& env, std::string_view name);
// Replaces NAME's entry in env, or adds one.
void setVariable(Environment& env, std::string_view name, std::string_view value);

struct SpawnOptions {
    std::filesystem::path program;  // absolute, or a bare name looked up on PATH
    std::vector<std::string> args;  // the arguments after the program itself
    std::filesystem::path workingFolder;  // empty: ours
    std::optional<Environment> environment;  // absent: ours
};

// A child with exit code 128 + N was killed by signal N (a terminated child on
// Windows reports the code it was terminated with).
inline constexpr int kSignalExitBase = 128;

// A started child. Its output can be read from one thread while another
// writes its input or waits for it; waiting and polling may also run on
// different threads (the child is reaped exactly once). Destroying a handle
// of a child still running leaves the child running (and reaped when it ends).
class ChildProcess {
public:
    ChildProcess(ChildProcess&&) noexcept;
    ChildProcess& operator=(ChildProcess&&) noexcept;
    ~ChildProcess();

    std::int64_t pid() const { return pid_; }
    PipeWriter& input() { return input_; }
    PipeReader& output() { return output_; }

    // Blocks until the child has ended; its exit code.
    OsResult<int> wait();
    // The exit code if the child has ended, without blocking.
    OsResult<std::optional<int>> tryWait();
    // terminateProcess on the child while it is ours: once reaped its id
    // may name another program, so this is then a failure of kind notFound.
    OsStatus terminate();
    // Asks the child alone to end in its own time (SIGTERM here; on Windows
    // WM_CLOSE to its windows, a failure for a program without one), while
    // it is ours; a failure of kind notFound once it was reaped.
    OsStatus requestEnd();

private:
    struct ExitState;  // per-system bookkeeping of the child's end
    friend OsResult<ChildProcess> spawnProcess(const SpawnOptions& options);
    ChildProcess(std::int64_t pid, PipeWriter input, PipeReader output);

    std::int64_t pid_ = 0;
    PipeWriter input_;
    PipeReader output_;
    std::unique_ptr<ExitState> exit_;
};

// Starts a child in a process group of its own (a job object on Windows,
// with no console window), with a pipe for its input and one pipe for its
// output and errors together. The child inherits nothing else of ours. A
// program that cannot be started is a failure here.
OsResult<ChildProcess> spawnProcess(const SpawnOptions& options);

// Kills the process at once: its whole process group when it leads one (a run
// script and what it started), else the process alone. Works for any process
// we may signal, not only our children. On Windows the group is the job of a
// child this process started; any other process dies alone.
OsStatus terminateProcess(std::int64_t pid);

// ------------------------------------------------------------ process facts

// False for a missing process and for one that has ended but was not reaped.
bool processAlive(std::int64_t pid);
OsResult<std::filesystem::path> processProgramPath(std::int64_t pid);
// When the process started, in the system's own units (clock ticks since boot
// on Linux, FILETIME on Windows): with the id it tells one process from a
// later one given the same id.
OsResult<std::uint64_t> processStartTime(std::int64_t pid);
// Processor time used so far, user and system together.
OsResult<std::chrono::nanoseconds> processCpuTime(std::int64_t pid);
OsResult<std::uint64_t> processResidentBytes(std::int64_t pid);
std::int64_t currentProcessId();

// ----------------------------------------------------------------- machine

std::uint64_t totalMemoryBytes();
unsigned logicalProcessorCount();

// ------------------------------------------------------------------- ports

// Whether the port could be bound on every address right now. Nothing is kept
// bound. A port another program listens on reads as taken.
bool canBindTcp4(std::uint16_t port);
bool canBindTcp6(std::uint16_t port);  // true on a machine without IPv6
bool canBindTcp(std::uint16_t port);   // both of the above
bool canBindUdp4(std::uint16_t port);

// ----------------------------------------------------------------- sockets

// A connected stream socket of the HTTP server, by its system handle. These
// calls never raise a signal when the peer has gone.
enum class SocketWait { ready, timedOut, failed };
SocketWait waitReadable(std::intptr_t sock, std::chrono::milliseconds timeout);
SocketWait waitWritable(std::intptr_t sock, std::chrono::milliseconds timeout);
// Bytes received (0 once the peer has ended its side), or -1 on a failure.
std::ptrdiff_t socketReceive(std::intptr_t sock, std::span<char> buffer);
// Bytes sent (perhaps fewer than given), or -1 on a failure.
std::ptrdiff_t socketSend(std::intptr_t sock, std::string_view bytes);
// Without waiting: true when the peer has closed or reset the connection.
bool socketPeerGone(std::intptr_t sock);
// Ends both directions; a thread blocked on the socket wakes up.
void socketShutdown(std::intptr_t sock);
struct SocketAddress {
    std::string ip;
    int port = -1;
};
SocketAddress socketPeerAddress(std::intptr_t sock);
SocketAddress socketLocalAddress(std::intptr_t sock);

// ------------------------------------------------------ network interfaces

// The machine's network interfaces in the system's order, each with the
// addresses it holds as text (IPv4 dotted, IPv6 as the system writes it).
struct NetInterface {
    std::string name;
    bool up = false;
    bool loopback = false;
    std::vector<std::string> addresses;
};
std::vector<NetInterface> networkInterfaces();

// An IP address read from text: 4 bytes for IPv4, 16 for IPv6 (an IPv4
// address written in IPv6 form stays 16 bytes). Nothing for any other text.
struct IpAddress {
    std::vector<std::uint8_t> bytes;
    bool v4() const { return bytes.size() == 4; }
};
std::optional<IpAddress> parseIp(const std::string& text);
std::string ipText(const IpAddress& address);

// ----------------------------------------------------------- instance lock

// Held until destroyed; released by the system if we die.
class InstanceLock {
public:
    InstanceLock() = default;
    explicit InstanceLock(std::intptr_t handle) : handle_(handle) {}
    InstanceLock(InstanceLock&& other) noexcept;
    InstanceLock& operator=(InstanceLock&& other) noexcept;
    ~InstanceLock();

    bool held() const { return handle_ != kNone; }

private:
    static constexpr std::intptr_t kNone = -1;
    std::intptr_t handle_ = kNone;
};

// The lock of one data folder. Linux: flock on the file kInstanceLockFile
// inside the folder itself, so every spelling of the folder (a trailing
// slash, a symbolic link) meets the same lock and nothing lives in a folder
// other users can write to; `name` is not used. Windows: the named mutex
// `Local\<name>`, where the caller derives name from the canonical path.
// A failure of kind heldElsewhere when another process has it.
inline constexpr const char* kInstanceLockFile = ".rovo-lock";
OsResult<InstanceLock> acquireInstanceLock(const std::filesystem::path& dataFolder, std::string_view name);

// ------------------------------------------------------------------- files

// The whole content of a file.
OsResult<std::string> readFile(const std::filesystem::path& path);
// Replaces `path` with `bytes`: they go to a new file with a name of its own
// in the same folder, which is flushed to disk, given `mode` and renamed over
// `path`; then the folder is flushed. Concurrent writers never share a
// temporary file, and a crash leaves the old content or the new, never a mix.
// Nothing is left behind when a step fails. Durability::none skips both
// flushes, for a file that means nothing after a crash: readers still see
// the old content or the new.
enum class Durability { flushed, none };
OsStatus replaceFile(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode,
                     Durability durability = Durability::flushed);

// std::filesystem::remove_all, except that on Windows read-only files and
// folders inside (which Windows refuses to delete) are made writable first.
std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& ec);

// For tests: each system call of readFile and replaceFile asks the hook
// first; a non-zero answer makes that call fail with that error number. An
// empty hook removes it.
enum class FileCall { open, read, write, sync, rename, syncFolder };
using FileFaultHook = std::function<int(FileCall call, const std::filesystem::path& path)>;
void setFileFaultHook(FileFaultHook hook);

// ----------------------------------------------------------------- desktop

bool hasDesktopSession();
bool hasDesktopSession(const Environment& env);
// Opens a folder, file or web address with the desktop's default program,
// without waiting for it. A failure of kind noDesktop without a session.
OsStatus openWithDesktop(const std::string& target);
OsStatus openWithDesktop(const std::string& target, const Environment& env);
// Whether our standard input and output are a terminal a program started
// with ChildTerminal::ours could talk to the user through.
bool hasTerminal();
// Starts a program the user looks at (an editor, a file manager) and does
// not wait for it; it is reaped when it ends. Its standard streams are
// /dev/null, or ours (a terminal editor) with ChildTerminal::ours.
enum class ChildTerminal { none, ours };
OsStatus startDetached(const SpawnOptions& options, ChildTerminal terminal = ChildTerminal::none);

// ----------------------------------------------------------------- folders

OsResult<std::filesystem::path> ownProgramPath();
std::filesystem::path tempFolder();
OsResult<std::filesystem::path> homeFolder();
// Where the Java game keeps its single-player worlds: ".minecraft/saves" in
// the home folder here, in %APPDATA% on Windows. Empty when that place is
// unknown; the folder itself may not exist.
std::filesystem::path gameSavesFolder();
// Where the Bedrock game keeps its single-player worlds, every user's
// folder of the release and preview builds, then the store app's. The game
// does not run here: none.
std::vector<std::filesystem::path> bedrockSaveRoots();
// Whether `folder` is a folder itself (a link is not followed) that this user
// owns and nobody else may write to: only such a folder below a place every
// user shares is safe to keep and run programs from.
bool isPrivateFolder(const std::filesystem::path& folder);
// Makes one folder (its parent must exist) that only this user, the system
// and the administrators may write to; a folder already there is left as it
// is, for isPrivateFolder to judge.
OsStatus createPrivateFolder(const std::filesystem::path& folder);
// The user's own cache folder: $XDG_CACHE_HOME, else ~/.cache here;
// %LOCALAPPDATA% on Windows. Empty when unknown.
std::filesystem::path userCacheFolder();
// Places every user may create folders in, where a folder of ours must be
// proven ours alone before use: /var/tmp here; %ProgramData% and
// %SystemDrive%\ on Windows.
std::vector<std::filesystem::path> sharedWritableFolders();

// ------------------------------------------------------------ java runtimes

// The launcher and the compiler below a Java runtime's bin folder.
std::string_view javaExeName();   // "java" ("java.exe" on Windows)
std::string_view javacExeName();  // "javac" ("javac.exe" on Windows)

// How the Adoptium API names this system ("linux", "windows").
std::string_view adoptiumOs();

// The kind of package the runtimes for this system come in.
enum class ArchiveFormat { zip, tarGz };
ArchiveFormat runtimePackageFormat();  // tarGz here, zip on Windows

// ---------------------------------------------------------- bedrock server

// The maker publishes one server build per system.
std::string_view bedrockExeName();        // "bedrock_server" ("bedrock_server.exe" on Windows)
std::string_view bedrockLinkType();       // the links service's type: "serverBedrockLinux"
std::string_view bedrockDownloadFolder(); // below the official download location: "bin-linux"
std::string_view bedrockVersionsKey();    // this system's list in the community version file: "linux"
// The name the page and the tunnel status give this system ("linux", "windows").
std::string_view osName();
// The tunnel agent's file below the tools folder ("playit"; "playit.exe" on Windows).
std::string_view playitExeName();
// The agent's release file for this system ("playit-linux-amd64";
// "playit-windows-x86_64-signed.exe" on Windows).
std::string_view playitReleaseAsset();
// Makes a program started with `env` find the shared libraries that sit
// beside it in `folder` (LD_LIBRARY_PATH here; Windows looks there anyway).
void addLibraryFolder(Environment& env, const std::filesystem::path& folder);
// A server folder's run scripts, this system's own first ("run.sh" then
// "run.bat" here, the other way round on Windows), and the argument files
// Forge writes for this system ("unix_args.txt"; "win_args.txt" on Windows)
// and for the other one.
std::array<std::string_view, 2> runScriptNames();
std::string_view ownArgsFileName();
std::string_view foreignArgsFileName();
// The curl program (Windows' own in System32 first), or empty when there is none.
std::filesystem::path curlProgram();
// The first executable file of that name in the folders of PATH, or empty.
std::filesystem::path findOnPath(std::string_view name);

// --------------------------------------------------------------- signals

// The broken-down local time of a moment, with the zone's offset from UTC
// and its abbreviation ("KST").
struct LocalTime {
    int year = 0, month = 0, day = 0;  // month 1-12
    int hour = 0, minute = 0, second = 0;
    int weekday = 0;                   // 0 = Sunday
    int utcOffsetSeconds = 0;
    std::string zone;
};
LocalTime localTime(std::chrono::system_clock::time_point moment);

// Writing to a pipe or socket whose reader has gone then fails with an error
// instead of ending the program. Call once at start-up.
void ignoreBrokenPipe();

// Requests to end the program from outside (SIGTERM, SIGINT, SIGHUP here).
// holdTerminationRequests() first thing in main, before any thread starts:
// from then on they interrupt no thread and wait until
// onTerminationRequest(fn) starts a thread of its own that runs fn for each
// request, including those that came in between. No work runs in a signal
// handler.
void holdTerminationRequests();
void onTerminationRequest(std::function<void()> fn);

}  // namespace bv::platform
