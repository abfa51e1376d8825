// Children, pipes and process facts on Windows, with win_child.exe (built
// beside this test program) as the child.
#ifdef _WIN32

#include <windows.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/fakes/child_output.h"

namespace bv::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::firstLine;
using test::readAll;

// Wine is slow to start and end processes.
template <class Condition>
bool eventually(Condition condition) {
    // Every wait for a condition in this file shares this one ten-second limit.
    return test::eventually(condition, 10s);
}

// 32768 wide characters is the longest extended-length Windows path. GetModuleFileNameW returns
// the count copied without the terminator, so the resize trims the buffer to exactly the path, and
// it trims to an empty path if the call fails and returns 0.
fs::path ownExe() {
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size())));
    return path;
}

// The child program is looked up next to this test program's own file, never on PATH.
fs::path winChild() { return ownExe().parent_path() / L"win_child.exe"; }

// Copies the char8_t bytes into a plain std::string so that paths can be compared with the child's
// UTF-8 output and printed in messages.
std::string text(const fs::path& path) {
    const std::u8string utf8 = path.u8string();
    return {utf8.begin(), utf8.end()};
}

// Reads the std::string bytes as UTF-8, so Korean literals become the right wide path instead of
// being read in the ANSI code page.
fs::path pathOf(std::string_view utf8) { return fs::path(std::u8string(utf8.begin(), utf8.end())); }

// A folder with a Korean name and a space in it, removed with the test.
class KoreanFolder {
public:
    // The process id, tick count and per-process counter keep folders apart across parallel test
    // runs and across several folders made in one test.
    KoreanFolder() {
        path_ = fs::temp_directory_path() / pathOf("bv 시험 폴더 " + std::to_string(GetCurrentProcessId()) + "-" +
                                                   std::to_string(GetTickCount64()) + "-" + std::to_string(counter_++));
        fs::create_directories(path_);
    }
    ~KoreanFolder() {
        // In its long form, so that paths beyond the old limit below it go too.
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        fs::remove_all(L"\\\\?\\" + path_.native(), ec);
    }
    const fs::path& path() const { return path_; }

private:
    // Shared by every instance and bumped once per constructor call.
    static inline int counter_ = 0;
    fs::path path_;
};

// Turns a spawn failure into an exception that carries the error text, for tests that only need a
// running child. An empty folder keeps our working folder, and nullopt gives the child our own
// environment; the tests below show both.
ChildProcess spawnChild(std::vector<std::string> args, fs::path folder = {},
                        std::optional<Environment> env = std::nullopt) {
    auto child = spawnProcess({winChild(), std::move(args), std::move(folder), std::move(env)});
    if (!child) throw std::runtime_error(child.error().what);
    return std::move(*child);
}

// setVariable matches names without regard to case and rewrites the entry in place with the new
// spelling, so "Path" becomes "PATH" at its old position, while a name with no match, such as
// "foo", is appended at the end. "foo" does not match "FOOBAR" and "FOOB" finds nothing, so only
// whole names count. The "=C:" entry's name keeps its leading "=", and its value starts after the
// second "=".
TEST(WinEnvironment, NamesMatchWithoutRegardToCase) {
    Environment env{"Path=C:\\bin", "FOOBAR=1", "=C:=C:\\work"};
    setVariable(env, "PATH", "D:\\tools");
    setVariable(env, "foo", "새 값");
    EXPECT_EQ(env, (Environment{"PATH=D:\\tools", "FOOBAR=1", "=C:=C:\\work", "foo=새 값"}));
    EXPECT_EQ(findVariable(env, "path"), "D:\\tools");
    EXPECT_EQ(findVariable(env, "FOO"), "새 값");
    EXPECT_EQ(findVariable(env, "=C:"), "C:\\work");
    EXPECT_EQ(findVariable(env, "FOOB"), std::nullopt);
    EXPECT_TRUE(findVariable(currentEnvironment(), "pAtH"));
}

TEST(WinSpawn, KoreanFolderArgumentsAndEnvironmentReachTheChild) {
    KoreanFolder folder;
    Environment env = currentEnvironment();
    setVariable(env, "BV_VALUE", "바 bar \"따옴표\"");
    // Arguments the command line must quote and escape to bring back whole.
    const std::vector<std::string> tricky = {
        "한글 인자", "", "a\"b", "back\\slash", "trailing\\", "\"quoted \\\" inside\"", "tab\there", "C:\\dir with space\\",
    };
    // "env bv_value" asks in lower case for a variable that was set in upper case. "args" goes
    // last because the child prints every argument after it, each in brackets.
    std::vector<std::string> args{"cwd", "env", "bv_value", "env", "BV_UNSET", "args"};
    args.insert(args.end(), tricky.begin(), tricky.end());
    auto child = spawnChild(args, folder.path(), env);
    // The empty argument must come back as "[]", which proves it was passed as a quoted empty
    // string and not dropped.
    std::string expected = text(folder.path()) + "\n바 bar \"따옴표\"\n<unset>\n";
    for (const auto& arg : tricky) expected += "[" + arg + "]\n";
    EXPECT_EQ(readAll(child.output()), expected);
    EXPECT_EQ(child.wait(), 0);
}

// Such paths start only through their short 8.3 forms, which a volume may
// not keep (Wine keeps none): then the failure says the path is too long.
TEST(WinSpawn, ProgramAndWorkingFolderLongerThanTheOldPathLimit) {
    KoreanFolder folder;
    // Folder names are appended until the path is at least 300 wide characters, past the
    // 260-character MAX_PATH.
    fs::path deep = folder.path();
    while (deep.native().size() < 300) deep /= L"깊은 폴더 이름";
    fs::create_directories(deep);
    const fs::path program = deep / L"긴 경로.exe";
    fs::copy_file(winChild(), program);
    wchar_t shortForm[MAX_PATH];
    // GetShortPathNameW returns 0 on failure and a size larger than the buffer when the short form
    // does not fit. Only a length between those two means a usable short form exists.
    const DWORD shortLength = GetShortPathNameW(program.c_str(), shortForm, MAX_PATH);
    const bool shortForms = shortLength > 0 && shortLength < MAX_PATH;

    // The first case starts a program that lies deep in the folder; the second runs the normal
    // child with the deep folder as its working folder.
    for (const SpawnOptions& options : {SpawnOptions{program, {"cwd"}, {}, std::nullopt},
                                        SpawnOptions{winChild(), {"cwd"}, deep, std::nullopt}}) {
        auto child = spawnProcess(options);
        if (!shortForms) {
            ASSERT_FALSE(child);
            EXPECT_EQ(child.error().code, ERROR_FILENAME_EXCED_RANGE) << child.error().what;
            continue;
        }
        ASSERT_TRUE(child) << child.error().what;
        const fs::path cwd = pathOf(firstLine(child->output()));
        // With no working folder given, the child must report ours.
        EXPECT_TRUE(fs::equivalent(cwd, options.workingFolder.empty() ? fs::current_path() : deep));
        // fs::equivalent compares file identity, so this passes whether the path comes back in its
        // short or its long spelling.
        EXPECT_TRUE(fs::equivalent(processProgramPath(child->pid()).value(), options.program));
        EXPECT_EQ(child->wait(), 0);
    }
}

TEST(WinSpawn, EnvironmentIsTheCompleteListGivenOrOurs) {
    struct Case {
        std::optional<Environment> env;
        std::string expected;
    };
    // An empty Environment gives the child no variables at all. nullopt gives it ours, and ours
    // has neither name, so both cases print the same thing; the PATH check below tells them apart.
    const Case cases[] = {
        {Environment{}, "<unset>\n<unset>\n"},
        // Given in any order and case; the child's lookup finds both.
        {Environment{"zeta=끝", "Alpha=1"}, "1\n끝\n"},
        {std::nullopt, "<unset>\n<unset>\n"},
    };
    for (const auto& c : cases) {
        auto child = spawnChild({"env", "ALPHA", "env", "ZETA"}, {}, c.env);
        EXPECT_EQ(readAll(child.output()), c.expected);
        EXPECT_EQ(child.wait(), 0);
    }
    // With no environment given, the child sees our PATH unchanged, or "<unset>" when we have
    // none.
    auto ours = spawnChild({"env", "PATH"});
    EXPECT_EQ(readAll(ours.output()), findVariable(currentEnvironment(), "PATH").value_or("<unset>") + "\n");
    EXPECT_EQ(ours.wait(), 0);
}

TEST(WinSpawn, OutputAndErrorsArriveMergedInOrder) {
    // The child writes alternately to its standard output and standard error, so the one ordered
    // stream shows that both go into the same pipe.
    auto child = spawnChild({"out", "하나", "err", "둘", "out", "셋", "exit", "0"});
    EXPECT_EQ(readAll(child.output()), "하나\n둘\n셋\n");
    EXPECT_EQ(child.wait(), 0);
}

// Puts a folder first on our PATH while the test runs.
class PathFirst {
public:
    // 32768 is the largest size of a Windows environment variable. When PATH is unset the returned
    // length is 0 and old_ stays empty. The folder goes in front so that its entries win over any
    // others of the same name.
    explicit PathFirst(const fs::path& folder) {
        wchar_t old[32768];
        const DWORD length = GetEnvironmentVariableW(L"PATH", old, 32768);
        old_.assign(old, length);
        SetEnvironmentVariableW(L"PATH", (folder.wstring() + L";" + old_).c_str());
    }
    ~PathFirst() { SetEnvironmentVariableW(L"PATH", old_.c_str()); }

private:
    std::wstring old_;
};

TEST(WinSpawn, BareNamesAreFoundOnPathWithTheirExtensions) {
    KoreanFolder folder;
    // The copy is started below by its bare name, with no ".exe", so the search must append the
    // extension.
    fs::copy_file(winChild(), folder.path() / L"bv-복사본.exe");
    // Binary mode writes the CRLF line endings exactly as given.
    std::ofstream(folder.path() / L"bv-스크립트.cmd", std::ios::binary)
        << "@echo off\r\necho [%1]\r\necho [%2]\r\nexit /b 4\r\n";
    PathFirst onPath(folder.path());

    auto copy = spawnProcess({pathOf("bv-복사본"), {"out", "찾음"}, {}, std::nullopt});
    ASSERT_TRUE(copy) << copy.error().what;
    EXPECT_EQ(readAll(copy->output()), "찾음\n");
    EXPECT_EQ(copy->wait(), 0);

    // A batch file runs in cmd.exe with each argument whole (quoted where
    // cmd.exe would split it or read a command in it).
    auto script = spawnProcess({pathOf("bv-스크립트.cmd"), {"two words", "a&b"}, {}, std::nullopt});
    ASSERT_TRUE(script) << script.error().what;
    // %1 and %2 keep the quotes that cmd.exe received, which shows that each argument was quoted
    // whole. The script's exit code 4 comes back through wait().
    EXPECT_EQ(readAll(script->output()), "[\"two words\"]\r\n[\"a&b\"]\r\n");
    EXPECT_EQ(script->wait(), 4);

    // cmd.exe would expand or split these: refused rather than changed.
    for (std::string arg : {"%PATH%", "say \"hi\""}) {
        auto refused = spawnProcess({pathOf("bv-스크립트.cmd"), {arg}, {}, std::nullopt});
        ASSERT_FALSE(refused) << arg;
        EXPECT_EQ(refused.error().code, ERROR_BAD_ARGUMENTS);
    }
}

TEST(WinSpawn, ProgramThatCannotStartIsAnError) {
    KoreanFolder folder;
    std::ofstream(folder.path() / L"글.exe", std::ios::binary) << "not a program";
    struct Case {
        SpawnOptions options;
        DWORD code;
    };
    // A missing file at a full path and a bare name absent from PATH both give
    // ERROR_FILE_NOT_FOUND. A text file with an .exe name is rejected as a bad format, and a
    // missing working folder gives ERROR_DIRECTORY even though the program itself is fine.
    const Case cases[] = {
        {{folder.path() / L"없음.exe", {}, {}, std::nullopt}, ERROR_FILE_NOT_FOUND},
        {{"bv-no-such-program-on-path", {}, {}, std::nullopt}, ERROR_FILE_NOT_FOUND},
        {{folder.path() / L"글.exe", {}, {}, std::nullopt}, ERROR_BAD_EXE_FORMAT},
        {{winChild(), {}, folder.path() / L"없는 폴더", std::nullopt}, ERROR_DIRECTORY},
    };
    for (const auto& c : cases) {
        auto child = spawnProcess(c.options);
        ASSERT_FALSE(child) << text(c.options.program);
        EXPECT_EQ(child.error().code, static_cast<int>(c.code)) << child.error().what;
        // Even a missing program is reported as kind failed; in these tests notFound is reserved
        // for processes that are gone.
        EXPECT_EQ(child.error().kind, OsErrorKind::failed);
    }
}

TEST(WinSpawn, ChildInheritsOnlyItsOwnPipes) {
    // An inheritable write end of ours: if a child got it, the read below
    // would wait for that child instead of seeing the end at once.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    ASSERT_TRUE(CreatePipe(&read, &write, &inheritable, 0));
    // The child must be spawned while our inheritable write end is still open; if the handle were
    // closed first, the check would prove nothing.
    auto sleeper = spawnChild({"sleep", "60000"});
    CloseHandle(write);
    char c = 0;
    DWORD n = 0;
    EXPECT_FALSE(ReadFile(read, &c, 1, &n, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    CloseHandle(read);

    // Nor does one child get the other's ends: this one's output ends with it.
    auto quick = spawnChild({"out", "끝"});
    EXPECT_EQ(readAll(quick.output()), "끝\n");
    EXPECT_EQ(quick.wait(), 0);
    // The sleeper is ended and reaped so that it does not outlive the test.
    ASSERT_TRUE(sleeper.terminate());
    sleeper.wait();
}

TEST(WinSpawn, InputReachesTheChildWhileItsOutputIsRead) {
    auto child = spawnChild({"cat"});
    std::string input;
    // Lines are added until the input reaches at least 1,000,000 bytes, far more than a pipe
    // buffer holds.
    for (int i = 0; input.size() < 1'000'000; ++i) input += "줄 " + std::to_string(i) + "\n";
    std::string output;
    // cat echoes as it reads, so the output must be drained on another thread. Without that, both
    // pipes fill and the writer and the child block on each other.
    std::thread reader([&] { output = readAll(child.output()); });
    EXPECT_TRUE(child.input().writeAll(input));
    // Closing the input gives cat end of file, so it exits and readAll can return.
    child.input().close();
    reader.join();
    EXPECT_EQ(output.size(), input.size());
    // The sizes are compared first for a short failure message; this check uses EXPECT_TRUE so
    // that a megabyte of text is not printed.
    EXPECT_TRUE(output == input);
    EXPECT_EQ(child.wait(), 0);

    // One command at a time, answered before the next.
    auto lines = spawnChild({"line", "line", "exit", "3"});
    for (std::string command : {"say 하나", "stop"}) {
        ASSERT_TRUE(lines.input().writeAll(command + "\n"));
        EXPECT_EQ(firstLine(lines.output()), command);
    }
    EXPECT_EQ(lines.wait(), 3);
}

TEST(WinSpawn, ExitCodes) {
    // 70000 needs more than a byte and -1 is negative; both must come back unchanged as a full
    // 32-bit exit code.
    for (int code : {0, 7, 255, 70000, -1}) {
        auto child = spawnChild({"exit", std::to_string(code)});
        EXPECT_EQ(child.wait(), code);
        // tryWait after wait must still report the same code.
        EXPECT_EQ(child.tryWait().value(), code);
    }
}

TEST(WinSpawn, WritingToAnEndedChildFails) {
    auto child = spawnChild({"exit", "0"});
    EXPECT_EQ(child.wait(), 0);
    // Wine's console host keeps the child's input open a moment longer.
    OsStatus written;
    // Writes are repeated until one fails; written keeps the last result for the checks below.
    EXPECT_TRUE(eventually([&] { return !(written = child.input().writeAll("too late\n")); }));
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().kind, OsErrorKind::failed);
}

TEST(WinSpawn, BoundedWriteEndsWhenTheChildReadsNothingAndDeliversEverythingOtherwise) {
    // 1 << 20 is 1,048,576 bytes.
    const std::string big(1 << 20, 'x');  // far more than the pipe holds
    auto deaf = spawnChild({"sleep", "60000"});
    const auto start = std::chrono::steady_clock::now();
    auto blocked = deaf.input().writeAll(big, 300ms);
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, OsErrorKind::timedOut);
    // The 10 ms below 300 ms allows for timer granularity; the upper bound shows the write gave up
    // instead of blocking.
    EXPECT_GE(took, 290ms);
    EXPECT_LT(took, 5s);
    ASSERT_TRUE(deaf.terminate());
    // terminate() makes wait() report kSignalExitBase + 9.
    EXPECT_EQ(deaf.wait(), kSignalExitBase + 9);

    auto echo = spawnChild({"cat"});
    std::string output;
    std::thread reader([&] { output = readAll(echo.output()); });
    // 20 s is only a ceiling; with the reader draining the output, the whole megabyte gets
    // through.
    EXPECT_TRUE(echo.input().writeAll(big, 20s));
    echo.input().close();
    reader.join();
    EXPECT_EQ(output.size(), big.size());
    EXPECT_EQ(echo.wait(), 0);
}

TEST(WinWait, BlockingWaitsAndPollsOnOtherThreadsAgree) {
    for (int round = 0; round < 10; ++round) {
        // "line" blocks the child until "go" is written, so the first tryWait is sure to find it
        // still running.
        auto child = spawnChild({"line", "exit", "5"});
        EXPECT_EQ(child.tryWait().value(), std::nullopt);
        OsResult<int> waited = 0, waitedToo = 0;
        std::thread waiter([&] { waited = child.wait(); });
        std::thread secondWaiter([&] { waitedToo = child.wait(); });
        std::optional<int> seen;
        // The poller spins until it sees an exit code, or stops on an error, which leaves seen
        // empty and fails the check below.
        std::thread poller([&] {
            while (!seen) {
                auto result = child.tryWait();
                if (!result) return;
                seen = *result;
            }
        });
        ASSERT_TRUE(child.input().writeAll("go\n"));
        waiter.join();
        secondWaiter.join();
        poller.join();
        EXPECT_EQ(waited, 5);
        EXPECT_EQ(waitedToo, 5);
        EXPECT_EQ(seen, 5);
    }
}

TEST(WinTerminate, TakesTheGrandchildrenWithTheChild) {
    auto child = spawnChild({"grandchild", "sleep", "60000"});
    // The child's first output line is the grandchild's process id.
    const std::int64_t grandchild = std::stoll(firstLine(child.output()));
    EXPECT_TRUE(processAlive(grandchild));
    ASSERT_TRUE(terminateProcess(child.pid()));
    EXPECT_EQ(child.wait(), kSignalExitBase + 9);
    EXPECT_TRUE(eventually([&] { return !processAlive(grandchild); }));
    // The grandchild held the output too; nothing does any more.
    EXPECT_EQ(readAll(child.output()), "");
}

TEST(WinTerminate, ReachesWhatAChildLeftBehindButNotThroughItsHandle) {
    auto child = spawnChild({"grandchild", "exit", "0"});
    const std::int64_t grandchild = std::stoll(firstLine(child.output()));
    EXPECT_EQ(child.wait(), 0);
    // The child has already exited, so terminating through its handle gives notFound and does not
    // reach the grandchild, which is still alive 100 ms later.
    auto refused = child.terminate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, OsErrorKind::notFound);
    std::this_thread::sleep_for(100ms);
    EXPECT_TRUE(processAlive(grandchild));

    // Terminating by the child's id does reach the grandchild it left behind. Once that is done,
    // the same id gives notFound.
    ASSERT_TRUE(terminateProcess(child.pid()));
    EXPECT_TRUE(eventually([&] { return !processAlive(grandchild); }));
    EXPECT_EQ(terminateProcess(child.pid()).error().kind, OsErrorKind::notFound);
}

TEST(WinTerminate, AProcessWeDidNotStartDiesAlone) {
    auto child = spawnChild({"grandchild", "line", "out", "살아 있음"});
    const std::int64_t grandchild = std::stoll(firstLine(child.output()));
    // Only the grandchild is killed: the child still echoes the input line, prints its message and
    // exits 0.
    ASSERT_TRUE(terminateProcess(grandchild));
    EXPECT_TRUE(eventually([&] { return !processAlive(grandchild); }));
    ASSERT_TRUE(child.input().writeAll("계속\n"));
    EXPECT_EQ(readAll(child.output()), "계속\n살아 있음\n");
    EXPECT_EQ(child.wait(), 0);
}

// Whether this session can open a window at all (Wine without a display cannot).
bool canOpenWindows() {
    // A 10 by 10 STATIC window is the cheapest probe; it is destroyed at once.
    HWND window = CreateWindowExW(0, L"STATIC", L"probe", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                  GetModuleHandleW(nullptr), nullptr);
    if (!window) return false;
    DestroyWindow(window);
    return true;
}

TEST(WinRequestEnd, AWindowIsAskedToCloseAndAProgramWithoutOneIsAFailure) {
    if (!canOpenWindows()) GTEST_SKIP() << "no window can be opened here (Wine without a display)";
    auto windowed = spawnChild({"window"});
    // The child prints "window" once its window exists. requestEnd is sent only after that,
    // because it needs a window to ask.
    ASSERT_EQ(firstLine(windowed.output()), "window");
    ASSERT_TRUE(windowed.requestEnd());
    EXPECT_EQ(firstLine(windowed.output()), "closed");
    EXPECT_EQ(windowed.wait(), 0);
    // Once the child has exited, there is nothing left to ask, so the request gives notFound.
    EXPECT_EQ(windowed.requestEnd().error().kind, OsErrorKind::notFound);

    auto console = spawnChild({"sleep", "60000"});
    auto refused = console.requestEnd();
    ASSERT_FALSE(refused);
    // A console child with no window cannot be asked to end, so the request fails.
    EXPECT_EQ(refused.error().kind, OsErrorKind::failed);
    ASSERT_TRUE(console.terminate());
    console.wait();
}

TEST(WinDetached, StartsAndLeavesTheProgramAlone) {
    KoreanFolder folder;
    for (auto terminal : {ChildTerminal::none, ChildTerminal::ours}) {
        // Each terminal mode gets its own mark file, so one run cannot satisfy the other's check.
        const fs::path mark = folder.path() / (terminal == ChildTerminal::none ? L"없음" : L"우리");
        ASSERT_TRUE(startDetached({winChild(), {"touch", text(mark)}, folder.path(), std::nullopt}, terminal));
        // A detached start returns no handle to wait on, so the test polls for the file the child
        // touches.
        EXPECT_TRUE(eventually([&] { return fs::exists(mark); })) << text(mark);
    }
    auto missing = startDetached({folder.path() / L"없음.exe", {}, {}, std::nullopt});
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ERROR_FILE_NOT_FOUND);
}

TEST(WinProcessFacts, OfOurOwnProcessAndOfAChild) {
    const auto self = currentProcessId();
    EXPECT_EQ(self, static_cast<std::int64_t>(GetCurrentProcessId()));
    EXPECT_TRUE(processAlive(self));
    auto path = processProgramPath(self);
    ASSERT_TRUE(path) << path.error().what;
    EXPECT_TRUE(fs::equivalent(*path, ownExe()));
    // Any running test process holds more than 1,000,000 resident bytes.
    EXPECT_GT(processResidentBytes(self).value_or(0), 1'000'000u);

    const auto ours = processStartTime(self);
    ASSERT_TRUE(ours) << ours.error().what;
    EXPECT_EQ(processStartTime(self).value_or(0), *ours);
    // The 30 ms gap keeps the child's start time from tying with ours at the clock's resolution.
    std::this_thread::sleep_for(30ms);
    auto child = spawnChild({"sleep", "60000"});
    EXPECT_GT(processStartTime(child.pid()).value_or(0), *ours);
    EXPECT_TRUE(fs::equivalent(processProgramPath(child.pid()).value(), winChild()));

    // Spinning uses processor time at the rate of the clock, no faster.
    const auto start = std::chrono::steady_clock::now();
    const auto before = processCpuTime(self).value();
    auto used = [&] { return processCpuTime(self).value() - before; };
    // The loop spins until 100 ms of processor time are used or 5 s of wall time pass.
    while (used() < 100ms && std::chrono::steady_clock::now() - start < 5s) {}
    const auto wall = std::chrono::steady_clock::now() - start;
    EXPECT_GE(used(), 100ms);
    // The 20 ms slack allows for the coarse granularity of the reported processor time.
    EXPECT_LE(used(), wall + 20ms);

    // Ended, though our handle keeps its id taken: gone for every fact.
    ASSERT_TRUE(child.terminate());
    EXPECT_TRUE(eventually([&] { return !processAlive(child.pid()); }));
    EXPECT_EQ(processProgramPath(child.pid()).error().kind, OsErrorKind::notFound);
    EXPECT_EQ(processStartTime(child.pid()).error().kind, OsErrorKind::notFound);
    EXPECT_EQ(processCpuTime(child.pid()).error().kind, OsErrorKind::notFound);
    EXPECT_EQ(processResidentBytes(child.pid()).error().kind, OsErrorKind::notFound);
    // Our handle is released only now, so the id stayed reserved through all the checks above.
    child.wait();
}

TEST(WinProcessFacts, OfProcessesThatDoNotExist) {
    // 0 and -1 are not live targets, 1 << 40 does not fit a 32-bit Windows process id, and
    // 0x7FFFFFF0 fits but is not expected to be in use.
    for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40, std::int64_t{0x7FFFFFF0}}) {
        EXPECT_FALSE(processAlive(pid)) << pid;
        EXPECT_EQ(processProgramPath(pid).error().kind, OsErrorKind::notFound) << pid;
        EXPECT_EQ(processCpuTime(pid).error().kind, OsErrorKind::notFound) << pid;
        EXPECT_EQ(processResidentBytes(pid).error().kind, OsErrorKind::notFound) << pid;
        EXPECT_EQ(processStartTime(pid).error().kind, OsErrorKind::notFound) << pid;
        EXPECT_EQ(terminateProcess(pid).error().kind, OsErrorKind::notFound) << pid;
    }
}

TEST(WinMachine, MemoryAndProcessors) {
    // These are loose lower bounds that any machine able to run the tests exceeds.
    EXPECT_GT(totalMemoryBytes(), 100'000'000u);
    EXPECT_GE(logicalProcessorCount(), 1u);
}

}  // namespace
}  // namespace bv::platform

#endif
