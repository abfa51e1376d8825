#ifdef _WIN32

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "platform/platform.h"
#include "platform/shared_parts.h"
#include "platform/win_util.h"

#include <objbase.h>
#include <shellapi.h>

namespace bv::platform {

namespace fs = std::filesystem;

using win::narrow;
using win::notFoundError;
using win::osError;
using win::UniqueHandle;
using win::widen;

// A killed child reports the code a Linux child killed by SIGKILL does, so
// callers and logs read both alike.
constexpr UINT kKilledExitCode = kSignalExitBase + 9;

// ------------------------------------------------------------- environment

Environment currentEnvironment() {
    Environment env;
    wchar_t* block = GetEnvironmentStringsW();
    if (!block) return env;
    for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) env.push_back(narrow(entry));
    FreeEnvironmentStringsW(block);
    return env;
}

namespace {

// Names compare as the system compares them: without regard to case.
bool sameName(std::wstring_view a, std::wstring_view b) {
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The name of an entry. The system's hidden per-drive entries ("=C:=C:\x")
// begin with '=', so the name ends at the first '=' after the first letter.
std::string_view nameOf(std::string_view entry) {
    const auto equals = entry.find('=', 1);
    return equals == std::string_view::npos ? std::string_view{} : entry.substr(0, equals);
}

}  // namespace

std::optional<std::size_t> detail::valueOffset(const std::string& entry, std::string_view name) {
    const auto own = nameOf(entry);
    if (own.empty() || !sameName(widen(own), widen(name))) return std::nullopt;
    return own.size() + 1;
}

// ------------------------------------------------------------------ spawning

namespace {

// The block CreateProcessW takes: entries sorted by name without regard to
// case, each ended by a null, the whole ended by another.
std::wstring environmentBlock(const Environment& env) {
    std::vector<std::wstring> entries;
    for (const auto& entry : env)
        if (!nameOf(entry).empty()) entries.push_back(widen(entry));
    auto name = [](const std::wstring& entry) { return std::wstring_view(entry).substr(0, entry.find(L'=', 1)); };
    std::stable_sort(entries.begin(), entries.end(), [&](const std::wstring& a, const std::wstring& b) {
        const auto na = name(a), nb = name(b);
        return CompareStringOrdinal(na.data(), static_cast<int>(na.size()), nb.data(), static_cast<int>(nb.size()),
                                    TRUE) == CSTR_LESS_THAN;
    });
    std::wstring block;
    for (const auto& entry : entries) block += entry + L'\0';
    if (entries.empty()) block += L'\0';
    block += L'\0';
    return block;
}

// One argument as the C runtimes and CommandLineToArgvW read it back:
// quoted when it holds blanks or quotes (or is empty), a quote escaped by a
// backslash, and the backslashes before a quote (or the closing one) doubled.
void appendArgument(std::wstring& line, std::wstring_view arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        line += c;
        backslashes = 0;
    }
    line.append(backslashes * 2, L'\\');
    line += L'"';
}

bool isBatchFile(const fs::path& program) {
    const std::wstring ext = program.extension().wstring();
    return sameName(ext, L".bat") || sameName(ext, L".cmd");
}

fs::path systemFolder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    return length > 0 && length < MAX_PATH ? fs::path(std::wstring(folder, length)) : fs::path(L"C:\\Windows\\System32");
}

// What CreateProcessW is given: the program it loads and the command line
// that program reads its arguments from.
struct Launch {
    fs::path application;
    std::wstring commandLine;
};

// A batch file runs in cmd.exe, which reads its command line by rules of
// its own: a quote cannot be escaped and %NAME% expands even inside quotes.
// An argument holding those cannot reach the script as it is and is refused.
OsResult<Launch> batchLaunch(const fs::path& script, const std::vector<std::string>& args) {
    auto refused = [](const std::string& what) {
        return std::unexpected(osError("start " + what + ": cannot be passed to a batch file unchanged",
                                       ERROR_BAD_ARGUMENTS));
    };
    const std::wstring path = script.wstring();
    if (path.find_first_of(L"%\"") != std::wstring::npos) return refused(narrow(path));
    std::wstring inner = L"\"" + path + L"\"";
    for (const auto& arg : args) {
        const std::wstring wide = widen(arg);
        if (wide.find_first_of(L"\"%\r\n") != std::wstring::npos || wide.find(L'\0') != std::wstring::npos)
            return refused(arg);
        inner += L' ';
        if (!wide.empty() && wide.find_first_of(L" \t&|<>^(),;=!") == std::wstring::npos)
            inner += wide;
        else
            inner += L"\"" + wide + L"\"";
    }
    const fs::path cmd = systemFolder() / L"cmd.exe";
    // /s with the whole command in one more pair of quotes: cmd drops exactly
    // those and keeps the rest as written. /d skips AutoRun commands.
    return Launch{cmd, L"\"" + cmd.wstring() + L"\" /d /e:on /v:off /s /c \"" + inner + L"\""};
}

OsResult<Launch> launchOf(const fs::path& program, const std::vector<std::string>& args) {
    if (isBatchFile(program)) return batchLaunch(program, args);
    std::wstring line = L"\"" + program.wstring() + L"\"";
    for (const auto& arg : args) {
        line += L' ';
        appendArgument(line, widen(arg));
    }
    return Launch{program, std::move(line)};
}

std::wstring variable(const wchar_t* name) {
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return {};
    std::wstring value(size, L'\0');
    value.resize(GetEnvironmentVariableW(name, value.data(), size));
    return value;
}

std::vector<std::wstring> splitList(const std::wstring& list) {
    std::vector<std::wstring> items;
    std::size_t start = 0;
    while (start <= list.size()) {
        const auto end = std::min(list.find(L';', start), list.size());
        std::wstring item = list.substr(start, end - start);
        std::erase(item, L'"');  // a folder may be written in quotes
        if (!item.empty()) items.push_back(std::move(item));
        start = end + 1;
    }
    return items;
}

bool isFile(const fs::path& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The program to start. A bare name is looked for in the folders of PATH,
// as given and with each extension of PATHEXT; the current folder is not
// searched. A path without an extension that names nothing may mean the .exe.
OsResult<fs::path> resolveProgram(const fs::path& program) {
    auto missing = [&] { return std::unexpected(osError("start " + narrow(program.wstring()), ERROR_FILE_NOT_FOUND)); };
    if (program.empty()) return missing();
    if (program.has_parent_path() || program.has_root_path()) {
        if (isFile(program)) return program;
        if (!program.has_extension() && isFile(fs::path(program) += L".exe")) return fs::path(program) += L".exe";
        return missing();
    }
    std::vector<std::wstring> extensions = splitList(variable(L"PATHEXT"));
    if (extensions.empty()) extensions = {L".COM", L".EXE", L".BAT", L".CMD"};
    for (const auto& folder : splitList(variable(L"PATH"))) {
        const fs::path candidate = fs::path(folder) / program;
        if (program.has_extension() && isFile(candidate)) return candidate;
        for (const auto& ext : extensions)
            if (auto withExt = fs::path(candidate) += ext; isFile(withExt)) return withExt;
    }
    return missing();
}

// A program or working folder as CreateProcessW can take it: a path at the
// old length limit or beyond only in its short 8.3 form, which the volume may
// not keep; then the child cannot be started there.
OsResult<fs::path> withinPathLimit(const fs::path& path, std::size_t limit) {
    if (path.native().size() < limit) return path;
    std::wstring shortPath(MAX_PATH, L'\0');
    const DWORD length = GetShortPathNameW(path.c_str(), shortPath.data(), MAX_PATH);
    if (length == 0 || length >= limit)
        return std::unexpected(osError("start in " + narrow(path.wstring()) + ": the path is too long",
                                       ERROR_FILENAME_EXCED_RANGE));
    shortPath.resize(length);
    return fs::path(shortPath);
}

// The handles a child is given as its standard streams. Only these reach it.
struct ChildStdio {
    HANDLE input;
    HANDLE output;
};

// The extended start-up information that limits what a child inherits to
// the handles listed.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : handles_(std::move(handles)) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        storage_.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data());
        if (!InitializeProcThreadAttributeList(list, 1, 0, &size)) return;
        initialised_ = true;
        ok_ = UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, handles_.data(),
                                        handles_.size() * sizeof(HANDLE), nullptr, nullptr);
    }
    ~InheritOnly() {
        if (initialised_) DeleteProcThreadAttributeList(list());
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;

    bool ok() const { return ok_; }
    LPPROC_THREAD_ATTRIBUTE_LIST list() { return reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage_.data()); }

private:
    std::vector<HANDLE> handles_;
    std::vector<unsigned char> storage_;
    bool initialised_ = false;
    bool ok_ = false;
};

struct Started {
    UniqueHandle process;
    UniqueHandle thread;
    DWORD pid = 0;
};

// Starts the program with the given standard handles (made inheritable for
// the moment it takes) and creation flags.
OsResult<Started> launch(const SpawnOptions& options, ChildStdio stdio, DWORD flags) {
    const std::string shownName = narrow(options.program.wstring());
    std::error_code ec;
    if (!options.workingFolder.empty() && !fs::is_directory(options.workingFolder, ec))
        return std::unexpected(osError("working folder " + narrow(options.workingFolder.wstring()), ERROR_DIRECTORY));
    auto program = resolveProgram(options.program);
    if (program) program = withinPathLimit(*program, MAX_PATH);
    if (!program) return std::unexpected(program.error());
    // A current folder leaves room for the separator the system adds.
    auto folder = options.workingFolder.empty() ? OsResult<fs::path>() : withinPathLimit(options.workingFolder, MAX_PATH - 1);
    if (!folder) return std::unexpected(folder.error());
    auto command = launchOf(*program, options.args);
    if (!command) return std::unexpected(command.error());
    const std::wstring env = environmentBlock(options.environment ? *options.environment : currentEnvironment());

    std::vector<HANDLE> inherited{stdio.input};
    if (stdio.output != stdio.input) inherited.push_back(stdio.output);
    for (HANDLE handle : inherited)
        if (!SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT))
            return std::unexpected(osError("start " + shownName));
    InheritOnly only(inherited);
    if (!only.ok()) return std::unexpected(osError("start " + shownName));

    STARTUPINFOEXW info{};
    info.StartupInfo.cb = sizeof info;
    info.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    info.StartupInfo.hStdInput = stdio.input;
    info.StartupInfo.hStdOutput = stdio.output;
    info.StartupInfo.hStdError = stdio.output;
    info.lpAttributeList = only.list();
    PROCESS_INFORMATION process{};
    const BOOL created = CreateProcessW(command->application.c_str(), command->commandLine.data(), nullptr, nullptr,
                                        TRUE, flags | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                        const_cast<wchar_t*>(env.c_str()), folder->empty() ? nullptr : folder->c_str(),
                                        &info.StartupInfo, &process);
    const DWORD error = GetLastError();
    for (HANDLE handle : inherited) SetHandleInformation(handle, HANDLE_FLAG_INHERIT, 0);
    if (!created) return std::unexpected(osError("start " + shownName, error));
    return Started{UniqueHandle(process.hProcess), UniqueHandle(process.hThread), process.dwProcessId};
}

struct Pipe {
    UniqueHandle read;
    UniqueHandle write;
};

// The child's input: a named pipe whose server end is ours and overlapped,
// so that a write can be given up after a time; the child's end is an
// ordinary synchronous handle.
OsResult<Pipe> makeInputPipe() {
    static std::atomic<unsigned> serial{0};
    const std::wstring name = L"\\\\.\\pipe\\brightvane-input-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(serial++) + L"-" + std::to_wstring(GetTickCount64());
    constexpr DWORD kBuffer = 64 * 1024;
    UniqueHandle server(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                         PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, kBuffer, kBuffer,
                                         0, nullptr));
    if (!server) return std::unexpected(osError("input pipe"));
    UniqueHandle client(CreateFileW(name.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!client) return std::unexpected(osError("input pipe"));
    return Pipe{std::move(client), std::move(server)};
}

OsResult<Pipe> makeOutputPipe() {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 64 * 1024)) return std::unexpected(osError("output pipe"));
    return Pipe{UniqueHandle(read), UniqueHandle(write)};
}

// The jobs of the children we started, by process id, so that
// terminateProcess finds a child's whole tree. An entry holds the child's
// process handle, which keeps its id from going to another process; it is
// dropped once its ChildProcess is gone and nothing runs in its job.
struct Tracked {
    UniqueHandle process;
    UniqueHandle job;
    std::atomic<bool> handleGone{false};

    bool jobEmpty() const {
        JOBOBJECT_BASIC_ACCOUNTING_INFORMATION accounting{};
        if (!QueryInformationJobObject(job.get(), JobObjectBasicAccountingInformation, &accounting,
                                       sizeof accounting, nullptr))
            return false;
        return accounting.ActiveProcesses == 0;
    }
};

std::mutex trackedMutex;
std::map<std::int64_t, std::shared_ptr<Tracked>> trackedChildren;

void dropFinished() {
    std::lock_guard lock(trackedMutex);
    std::erase_if(trackedChildren, [](const auto& entry) { return entry.second->handleGone && entry.second->jobEmpty(); });
}

std::shared_ptr<Tracked> trackedChild(std::int64_t pid) {
    std::lock_guard lock(trackedMutex);
    const auto found = trackedChildren.find(pid);
    return found == trackedChildren.end() ? nullptr : found->second;
}

OsStatus terminateJob(const Tracked& child, std::int64_t pid) {
    if (child.jobEmpty()) return std::unexpected(notFoundError("kill " + std::to_string(pid)));
    if (!TerminateJobObject(child.job.get(), kKilledExitCode))
        return std::unexpected(osError("kill " + std::to_string(pid)));
    return {};
}

}  // namespace

// -------------------------------------------------------------- the child

struct ChildProcess::ExitState {
    std::mutex mutex;
    std::optional<int> code;
    std::shared_ptr<Tracked> child;
};

OsResult<ChildProcess> spawnProcess(const SpawnOptions& options) {
    dropFinished();
    auto input = makeInputPipe();
    if (!input) return std::unexpected(input.error());
    auto output = makeOutputPipe();
    if (!output) return std::unexpected(output.error());
    // Without KILL_ON_JOB_CLOSE: a server outlives a manager that dies, and
    // is found again by its id.
    UniqueHandle job(CreateJobObjectW(nullptr, nullptr));
    if (!job) return std::unexpected(osError("job for " + narrow(options.program.wstring())));
    // Suspended until it is in its job, so that nothing it starts escapes it.
    auto started = launch(options, {input->read.get(), output->write.get()}, CREATE_SUSPENDED | CREATE_NO_WINDOW);
    if (!started) return std::unexpected(started.error());
    if (!AssignProcessToJobObject(job.get(), started->process.get())) {
        const OsError error = osError("job for " + narrow(options.program.wstring()));
        TerminateProcess(started->process.get(), kKilledExitCode);
        return std::unexpected(error);
    }
    ResumeThread(started->thread.get());

    auto tracked = std::make_shared<Tracked>();
    tracked->process = std::move(started->process);
    tracked->job = std::move(job);
    const std::int64_t pid = started->pid;
    {
        std::lock_guard lock(trackedMutex);
        trackedChildren[pid] = tracked;
    }
    ChildProcess child(pid, PipeWriter(reinterpret_cast<std::intptr_t>(input->write.release())),
                       PipeReader(reinterpret_cast<std::intptr_t>(output->read.release())));
    child.exit_->child = std::move(tracked);
    return child;
}

ChildProcess::ChildProcess(std::int64_t pid, PipeWriter input, PipeReader output)
    : pid_(pid), input_(std::move(input)), output_(std::move(output)), exit_(std::make_unique<ExitState>()) {}

ChildProcess::ChildProcess(ChildProcess&&) noexcept = default;

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        ChildProcess previous(std::move(*this));
        pid_ = other.pid_;
        input_ = std::move(other.input_);
        output_ = std::move(other.output_);
        exit_ = std::move(other.exit_);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    if (!exit_ || !exit_->child) return;
    exit_->child->handleGone = true;
    dropFinished();
}

namespace {

OsResult<int> exitCodeOf(HANDLE process) {
    DWORD code = 0;
    if (!GetExitCodeProcess(process, &code)) return std::unexpected(osError("wait for child"));
    return static_cast<int>(code);
}

}  // namespace

// Windows keeps an ended process's code for as long as a handle is open, so
// any number of threads may wait; the first code read is kept.
OsResult<int> ChildProcess::wait() {
    HANDLE process = exit_->child->process.get();
    {
        std::lock_guard lock(exit_->mutex);
        if (exit_->code) return *exit_->code;
    }
    if (WaitForSingleObject(process, INFINITE) == WAIT_FAILED) return std::unexpected(osError("wait for child"));
    std::lock_guard lock(exit_->mutex);
    if (!exit_->code) {
        auto code = exitCodeOf(process);
        if (!code) return std::unexpected(code.error());
        exit_->code = *code;
    }
    return *exit_->code;
}

OsResult<std::optional<int>> ChildProcess::tryWait() {
    std::lock_guard lock(exit_->mutex);
    if (exit_->code) return exit_->code;
    const DWORD state = WaitForSingleObject(exit_->child->process.get(), 0);
    if (state == WAIT_TIMEOUT) return std::nullopt;
    if (state == WAIT_FAILED) return std::unexpected(osError("wait for child"));
    auto code = exitCodeOf(exit_->child->process.get());
    if (!code) return std::unexpected(code.error());
    exit_->code = *code;
    return exit_->code;
}

OsStatus ChildProcess::terminate() {
    std::lock_guard lock(exit_->mutex);
    if (exit_->code) return std::unexpected(notFoundError("kill " + std::to_string(pid_)));
    return terminateJob(*exit_->child, pid_);
}

namespace {

struct WindowSearch {
    DWORD pid;
    int closed = 0;
};

BOOL CALLBACK closeWindowOf(HWND window, LPARAM param) {
    auto* search = reinterpret_cast<WindowSearch*>(param);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->pid && PostMessageW(window, WM_CLOSE, 0, 0)) ++search->closed;
    return TRUE;
}

}  // namespace

// Windows has no request to end that every program hears. A program with a
// window is asked the way its close button asks: WM_CLOSE to its top-level
// windows. A console program run without a console of ours cannot be sent
// Ctrl+C, so one without a window is a failure, and the caller ends it by
// other means.
OsStatus ChildProcess::requestEnd() {
    std::lock_guard lock(exit_->mutex);
    if (exit_->code) return std::unexpected(notFoundError("close " + std::to_string(pid_)));
    WindowSearch search{static_cast<DWORD>(pid_)};
    EnumWindows(closeWindowOf, reinterpret_cast<LPARAM>(&search));
    if (search.closed == 0)
        return std::unexpected(osError("close " + std::to_string(pid_) + ": it has no window to close", ERROR_NOT_FOUND));
    return {};
}

// ------------------------------------------------------------- termination

OsStatus terminateProcess(std::int64_t pid) {
    const std::string what = "kill " + std::to_string(pid);
    if (pid <= 0 || pid > 0xFFFFFFFFll) return std::unexpected(notFoundError(what));
    if (auto child = trackedChild(pid)) return terminateJob(*child, pid);
    UniqueHandle process(OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, static_cast<DWORD>(pid)));
    if (!process) {
        const DWORD error = GetLastError();
        if (error == ERROR_INVALID_PARAMETER) return std::unexpected(notFoundError(what, error));
        return std::unexpected(osError(what, error));
    }
    // Someone else's handle can keep an ended process's id taken.
    if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return std::unexpected(notFoundError(what));
    if (!TerminateProcess(process.get(), kKilledExitCode)) {
        const DWORD error = GetLastError();
        if (WaitForSingleObject(process.get(), 0) == WAIT_OBJECT_0) return std::unexpected(notFoundError(what, error));
        return std::unexpected(osError(what, error));
    }
    return {};
}

// ---------------------------------------------------------------- detached

namespace {

// A handle of ours the child can inherit; null when we have none to give.
UniqueHandle inheritableCopy(HANDLE handle) {
    HANDLE copy = nullptr;
    if (!handle || handle == INVALID_HANDLE_VALUE ||
        !DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE, DUPLICATE_SAME_ACCESS))
        return {};
    return UniqueHandle(copy);
}

}  // namespace

// A program the user looks at: its window shows, it is in no job of ours,
// and nothing waits for it (Windows needs no reaping).
OsStatus startDetached(const SpawnOptions& options, ChildTerminal terminal) {
    UniqueHandle input, output;
    if (terminal == ChildTerminal::ours) {
        input = inheritableCopy(GetStdHandle(STD_INPUT_HANDLE));
        output = inheritableCopy(GetStdHandle(STD_OUTPUT_HANDLE));
    }
    if (!input || !output) {
        UniqueHandle null(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, 0, nullptr));
        if (!null) return std::unexpected(osError("open NUL"));
        input = std::move(null);
        output.reset();
    }
    auto started = launch(options, {input.get(), output ? output.get() : input.get()}, 0);
    if (!started) return std::unexpected(started.error());
    return {};
}


}  // namespace bv::platform

#endif
