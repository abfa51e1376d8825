/*
 * Tests spawning, waiting, termination and per-process facts against real children started through
 * /bin/sh, read through Linux's /proc. A child gets an input pipe and one output pipe carrying
 * both stdout and stderr; tests write the input, read the output, then wait for the exit code.
 * Terminating by id also reaches the process group the child leads, so background jobs of a script
 * die with it, while a handle whose child is already reaped refuses to signal. Process facts
 * report notFound for ids with no live or unreaped process.
 */
#include <algorithm>
#include <chrono>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "tests/fakes/child_output.h"
#include "tests/fakes/temp_dir.h"

namespace bv::platform {
namespace {

using test::eventually;
using test::firstLine;
using test::readAll;

// Throws on a spawn failure, so tests get a ChildProcess directly. Env left as nullopt means the
// child inherits ours.
ChildProcess spawnShell(const std::string& script, std::optional<Environment> env = std::nullopt) {
    auto child = spawnProcess({"/bin/sh", {"-c", script}, {}, std::move(env)});
    if (!child) throw std::runtime_error(child.error().what);
    return std::move(*child);
}

TEST(Environment, SetReplacesOnlyTheExactName) {
    Environment env{"FOOBAR=1", "FOO=old", "PATH=/bin"};
    // Only an entry whose name before '=' is exactly FOO changes, so FOOBAR stays; the value may
    // itself contain '='.
    setVariable(env, "FOO", "new=value");
    // A name not yet present is appended at the end, and an empty value still makes an entry.
    setVariable(env, "BAR", "");
    EXPECT_EQ(env, (Environment{"FOOBAR=1", "FOO=new=value", "PATH=/bin", "BAR="}));
    EXPECT_EQ(findVariable(env, "FOO"), "new=value");
    // An empty value reads back as an empty string, while a missing name, including a mere prefix
    // like FOOB, reads as nullopt.
    EXPECT_EQ(findVariable(env, "BAR"), "");
    EXPECT_EQ(findVariable(env, "FOOB"), std::nullopt);
    EXPECT_EQ(findVariable(currentEnvironment(), "PATH"), std::getenv("PATH"));
}

TEST(Spawn, RunsInWorkingFolderWithEnvironmentAndMergesBothStreams) {
    test::TempDir dir;
    Environment env = currentEnvironment();
    setVariable(env, "FOO", "바 bar");
    auto child = spawnProcess({"/bin/sh", {"-c", "pwd; echo \"$FOO\"; echo err >&2; echo out"}, dir.path(), env});
    ASSERT_TRUE(child) << child.error().what;
    // pwd prints the resolved folder, so the expected path is made canonical in case the temp path
    // passes through a symlink.
    const std::string expected = std::filesystem::canonical(dir.path()).string() + "\n바 bar\nerr\nout\n";
    // stderr's "err" lands between the two stdout lines, showing both streams share one pipe and
    // keep their order.
    EXPECT_EQ(readAll(child->output()), expected);
    EXPECT_EQ(child->wait(), 0);
}

TEST(Spawn, EnvironmentIsTheCompleteListGivenOrOursWhenAbsent) {
    struct Case { std::optional<Environment> env; std::string expected; };
    const std::string ours = "PATH=" + std::string(std::getenv("PATH"));
    const Case cases[] = {
        {Environment{}, ""},
        {Environment{"A=1", "B=two words"}, "A=1\nB=two words\n"},
        {std::nullopt, ours + "\n"},
    };
    for (const auto& c : cases) {
        auto child = spawnProcess({"/usr/bin/env", {}, {}, c.env});
        ASSERT_TRUE(child) << child.error().what;
        std::string output = readAll(child->output());
        // An inherited environment differs from host to host, so only its PATH line is compared.
        if (!c.env) {  // only look for one of our variables
            std::istringstream lines(output);
            output.clear();
            for (std::string line; std::getline(lines, line);)
                if (line.starts_with("PATH=")) output = line + "\n";
        }
        EXPECT_EQ(output, c.expected);
        EXPECT_EQ(child->wait(), 0);
    }
}

TEST(Spawn, InputReachesTheChildWhileItsOutputIsRead) {
    auto child = spawnProcess({"cat", {}, {}, std::nullopt});
    ASSERT_TRUE(child) << child.error().what;
    // Far more than a pipe holds, so writing and reading must overlap.
    std::string input;
    for (int i = 0; input.size() < 2'000'000; ++i) input += "줄 " + std::to_string(i) + "\n";
    std::string output;
    // Reading on another thread keeps cat from stalling on a full output pipe while this thread is
    // still writing; without it both sides would block.
    std::thread reader([&] { output = readAll(child->output()); });
    EXPECT_TRUE(child->input().writeAll(input));
    child->input().close();
    reader.join();
    EXPECT_EQ(output.size(), input.size());
    // Compared with == inside EXPECT_TRUE so a mismatch does not print two megabytes.
    EXPECT_TRUE(output == input);
    EXPECT_EQ(child->wait(), 0);
}

TEST(Spawn, ExitCodesAndSignalDeaths) {
    struct Case { const char* script; int code; };
    const Case cases[] = {
        {"exit 0", 0},
        {"exit 7", 7},
        {"exit 255", 255},
        {"kill -KILL $$", kSignalExitBase + 9},
        {"kill -TERM $$", kSignalExitBase + 15},
    };
    for (const auto& c : cases) {
        auto child = spawnShell(c.script);
        EXPECT_EQ(child.wait(), c.code) << c.script;
        // After wait, tryWait returns the same stored code rather than failing on an already
        // reaped child.
        EXPECT_EQ(child.tryWait().value(), c.code) << c.script;
    }
}

TEST(Spawn, ProgramThatCannotStartIsAnError) {
    test::TempDir dir;
    test::writeFile(dir / "not-executable", "#!/bin/sh\n");
    struct Case { SpawnOptions options; int code; };
    const Case cases[] = {
        {{"/nonexistent/program", {}, {}, std::nullopt}, ENOENT},
        {{"bv-no-such-program-on-path", {}, {}, std::nullopt}, ENOENT},
        {{dir / "not-executable", {}, {}, std::nullopt}, EACCES},
        {{"/bin/sh", {"-c", "true"}, dir / "missing-folder", std::nullopt}, ENOENT},
    };
    for (const auto& c : cases) {
        auto child = spawnProcess(c.options);
        ASSERT_FALSE(child) << c.options.program;
        EXPECT_EQ(child.error().code, c.code) << child.error().what;
        EXPECT_EQ(child.error().kind, OsErrorKind::failed);
    }
}

TEST(Spawn, ChildInheritsNoOtherDescriptor) {
    // A listening socket and a file opened without close-on-exec, placed
    // above the numbers the child's own descriptors get.
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    // F_DUPFD copies to the lowest free number at or above 50 and leaves close-on-exec unset on
    // the copy.
    const int highSocket = fcntl(listener, F_DUPFD, 50);
    const int file = open("/dev/null", O_RDONLY);
    const int highFile = fcntl(file, F_DUPFD, 60);
    ASSERT_GE(highSocket, 50);
    ASSERT_GE(highFile, 60);
    // This running child's own pipe ends sit in our process too, and the next child must not
    // inherit them.
    auto other = spawnShell("sleep 5");  // its pipe ends must not leak either

    auto child = spawnShell("ls /proc/self/fd");
    std::istringstream names(readAll(child.output()));
    std::set<std::string> seen;
    for (std::string name; names >> name;) seen.insert(name);
    // 0-2 are the pipes; ls opens 3 itself to read the folder.
    EXPECT_EQ(seen, (std::set<std::string>{"0", "1", "2", "3"}));
    EXPECT_EQ(child.wait(), 0);

    EXPECT_TRUE(terminateProcess(other.pid()));
    other.wait();
    close(listener);
    close(highSocket);
    close(file);
    close(highFile);
}

TEST(Spawn, ChildStartsWithDefaultSignalHandling) {
    // Our process now ignores SIGPIPE, which a child would keep through exec unless spawning
    // resets it.
    ignoreBrokenPipe();
    auto child = spawnShell("grep SigIgn /proc/self/status");
    const std::string line = readAll(child.output());
    ASSERT_TRUE(line.starts_with("SigIgn:\t")) << line;
    // One bit per signal, SIGHUP (1) lowest. The C library's own real-time
    // signals above 31 are its business.
    const auto ignored = std::stoull(line.substr(8), nullptr, 16);
    // The mask 0x7fffffff covers signals 1 to 31.
    EXPECT_EQ(ignored & 0x7fffffffull, 0u) << line;
    EXPECT_EQ(child.wait(), 0);
}

TEST(Spawn, WritingToAnEndedChildFails) {
    ignoreBrokenPipe();
    auto child = spawnShell("true");
    // The child has ended, so no reader is left on its input pipe.
    EXPECT_EQ(child.wait(), 0);
    auto written = child.input().writeAll("too late\n");
    ASSERT_FALSE(written);
    // With SIGPIPE ignored, the write fails with EPIPE instead of the signal ending the test.
    EXPECT_EQ(written.error().code, EPIPE);
}

TEST(Spawn, BoundedWriteEndsWhenTheChildReadsNothingAndDeliversEverythingOtherwise) {
    const std::string big(1 << 20, 'x');  // far more than a pipe holds
    // exec makes sleep the child itself; it never reads, so the input pipe fills and the write
    // blocks.
    auto deaf = spawnShell("exec sleep 60");
    const auto start = std::chrono::steady_clock::now();
    auto blocked = deaf.input().writeAll(big, std::chrono::milliseconds(200));
    const auto took = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, OsErrorKind::timedOut);
    // The write stops close to its 200 ms bound: not much before, and well before three seconds.
    EXPECT_GE(took, std::chrono::milliseconds(190));
    EXPECT_LT(took, std::chrono::seconds(3));
    ASSERT_TRUE(terminateProcess(deaf.pid()));
    deaf.wait();

    auto counter = spawnShell("wc -c");
    ASSERT_TRUE(counter.input().writeAll(big, std::chrono::seconds(20)));
    counter.input().close();
    // 1 << 20 is 1048576 bytes, which wc -c must report in full once input is closed.
    EXPECT_EQ(readAll(counter.output()), std::to_string(big.size()) + "\n");
    EXPECT_EQ(counter.wait(), 0);
}

TEST(Wait, BlockingWaitAndPollsOnOtherThreadsReapOnce) {
    // Twenty rounds give the racing waiters and poller many chances to collide.
    for (int round = 0; round < 20; ++round) {
        auto child = spawnShell("read line; exit 5");
        auto polled = child.tryWait();
        ASSERT_TRUE(polled);
        // The child blocks on read until it gets a line, so the first poll finds it running and
        // returns an empty optional.
        EXPECT_EQ(*polled, std::nullopt);

        OsResult<int> waited = 0, waitedToo = 0;
        std::thread waiter([&] { waited = child.wait(); });
        std::thread secondWaiter([&] { waitedToo = child.wait(); });
        std::optional<int> seen;
        std::thread poller([&] {
            while (!seen) {
                auto result = child.tryWait();
                // A poll error ends the loop with seen still empty, which fails the check below.
                if (!result) return;
                seen = *result;
            }
        });
        child.input().writeAll("go\n");
        waiter.join();
        secondWaiter.join();
        poller.join();
        EXPECT_EQ(waited, 5);
        EXPECT_EQ(waitedToo, 5);
        EXPECT_EQ(seen, 5);
        // Every waiter and the poller got 5, and a later wait still does, so the status is stored
        // once and shared.
        EXPECT_EQ(child.wait(), 5);
    }
}

TEST(Wait, DroppedHandleOfRunningChildIsReapedWhenItEnds) {
    auto reaped = [](std::int64_t pid) {
        // A zombie keeps its /proc entry, so the entry vanishing means someone reaped the child.
        return eventually([&] { return !std::filesystem::exists("/proc/" + std::to_string(pid)); });
    };
    // Each child ends when its handle closes its input, after the handle is gone.
    std::int64_t pid = 0;
    {
        // The handle is destroyed at the end of this block while read still waits.
        auto child = spawnShell("read line");
        pid = child.pid();
    }
    EXPECT_TRUE(reaped(pid));

    auto child = spawnShell("read line");
    pid = child.pid();
    // Assigning a new child drops the old handle the same way, so its sleeper must still be
    // reaped.
    child = spawnShell("exit 4");
    EXPECT_TRUE(reaped(pid));
    EXPECT_EQ(child.wait(), 4);
}

TEST(Terminate, KillsAChildAndEveryFactThenReadsNotFound) {
    auto child = spawnShell("exec sleep 60");
    // The path changes to sleep only after exec replaces the shell, so the test waits for it
    // before reading facts.
    ASSERT_TRUE(eventually([&] {
        auto path = processProgramPath(child.pid());
        return path && path->filename() == "sleep";
    }));
    EXPECT_TRUE(processAlive(child.pid()));
    EXPECT_GT(processResidentBytes(child.pid()).value_or(0), 0u);
    EXPECT_TRUE(processCpuTime(child.pid()));

    ASSERT_TRUE(terminateProcess(child.pid()));
    // Ended but not yet reaped: a zombie is not alive.
    EXPECT_TRUE(eventually([&] { return !processAlive(child.pid()); }));
    // The exit code shows termination used SIGKILL.
    EXPECT_EQ(child.wait(), kSignalExitBase + 9);
    EXPECT_EQ(readAll(child.output()), "");

    // Once the child is reaped, every fact about its id and a second terminate all report
    // notFound.
    EXPECT_EQ(processProgramPath(child.pid()).error().kind, OsErrorKind::notFound);
    EXPECT_EQ(processCpuTime(child.pid()).error().kind, OsErrorKind::notFound);
    EXPECT_EQ(processResidentBytes(child.pid()).error().kind, OsErrorKind::notFound);
    EXPECT_EQ(terminateProcess(child.pid()).error().kind, OsErrorKind::notFound);
}

TEST(Terminate, TakesTheChildrenOfAScriptWithIt) {
    auto script = spawnShell("sleep 60 & echo $!; wait");
    // The script prints its background job's id on its first line.
    const std::int64_t sleeper = std::stoll(firstLine(script.output()));
    EXPECT_TRUE(processAlive(sleeper));
    ASSERT_TRUE(terminateProcess(script.pid()));
    // terminateProcess also ended the background sleep, which the next check confirms.
    EXPECT_EQ(script.wait(), kSignalExitBase + 9);
    ASSERT_TRUE(eventually([&] { return !processAlive(sleeper); }));
    // Nothing holds the output open any more.
    EXPECT_EQ(readAll(script.output()), "");
}

TEST(Terminate, ReachesWhatAScriptLeftBehindAfterItEnded) {
    // The sleeper's output goes to /dev/null, so it does not hold the script's pipe and the script
    // ends at once.
    auto script = spawnShell("sleep 60 >/dev/null 2>&1 & echo $!");
    const std::int64_t sleeper = std::stoll(firstLine(script.output()));
    EXPECT_EQ(script.wait(), 0);
    EXPECT_TRUE(processAlive(sleeper));
    // The script is already reaped, yet signalling its id still reaches the sleeper left in its
    // group.
    ASSERT_TRUE(terminateProcess(script.pid()));
    EXPECT_TRUE(eventually([&] { return !processAlive(sleeper); }));
}

TEST(Terminate, AReapedChildIsNeverSignalledThroughItsHandle) {
    // Signalling the reaped id would reach the group the sleeper stays in
    // (as terminateProcess does above); the handle must not.
    auto script = spawnShell("sleep 60 >/dev/null 2>&1 & echo $!");
    const std::int64_t sleeper = std::stoll(firstLine(script.output()));
    EXPECT_EQ(script.wait(), 0);
    // Through the handle, a reaped child is refused with notFound instead of being signalled.
    auto refused = script.terminate();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, OsErrorKind::notFound);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(processAlive(sleeper));
    // Kills the sleeper directly so it does not outlive the test.
    ASSERT_TRUE(terminateProcess(sleeper));

    auto running = spawnShell("exec sleep 60");
    // A handle whose child still runs does signal it.
    ASSERT_TRUE(running.terminate());
    EXPECT_EQ(running.wait(), kSignalExitBase + 9);
}

TEST(Terminate, AProcessThatLeadsNoGroupDiesAlone) {
    auto script = spawnShell("sleep 60 & echo $!; wait; echo script lives on");
    const std::int64_t sleeper = std::stoll(firstLine(script.output()));
    // The sleeper leads no group, so only it dies; the script's wait returns and the script prints
    // and exits 0.
    ASSERT_TRUE(terminateProcess(sleeper));
    EXPECT_EQ(readAll(script.output()), "script lives on\n");
    EXPECT_EQ(script.wait(), 0);
}

TEST(ProcessFacts, OfOurOwnProcess) {
    const auto self = currentProcessId();
    EXPECT_TRUE(processAlive(self));
    auto path = processProgramPath(self);
    ASSERT_TRUE(path) << path.error().what;
    EXPECT_EQ(*path, ownProgramPath().value());
    EXPECT_EQ(path->filename(), "platform_tests");
    // A running test binary always holds more than a megabyte resident.
    EXPECT_GT(processResidentBytes(self).value_or(0), 1'000'000u);

    // A start time tells a process from a later one: ours came before our child's.
    const auto ours = processStartTime(self);
    ASSERT_TRUE(ours) << ours.error().what;
    // Reading the start time twice gives the same value, so it can identify a process.
    EXPECT_EQ(processStartTime(self).value_or(0), *ours);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));  // a few clock ticks
    auto child = spawnShell("exec sleep 60");
    // The 30 ms pause lets the clock tick, so the child's start time is strictly later than ours.
    EXPECT_GT(processStartTime(child.pid()).value_or(0), *ours);
    ASSERT_TRUE(child.terminate());
    child.wait();

    // Spinning uses processor time at the rate of the clock, no faster.
    using std::chrono::milliseconds;
    const auto start = std::chrono::steady_clock::now();
    const auto before = processCpuTime(self).value();
    auto used = [&] { return processCpuTime(self).value() - before; };
    // Spins until 50 ms of processor time is used, giving up after 5 seconds of wall time.
    while (used() < milliseconds(50) && std::chrono::steady_clock::now() - start < std::chrono::seconds(5)) {}
    const auto wall = std::chrono::steady_clock::now() - start;
    EXPECT_GE(used(), milliseconds(50));
    // One spinning thread cannot use more processor time than wall time passes, allowing 20 ms for
    // clock granularity.
    EXPECT_LE(used(), wall + milliseconds(20));
}

TEST(ProcessFacts, OfProcessesThatDoNotExist) {
    // kill treats 0 and -1 as groups rather than processes, and 2^40 does not fit in a 32-bit
    // process id; each must read as not found.
    for (std::int64_t pid : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1} << 40}) {
        EXPECT_FALSE(processAlive(pid)) << pid;
        EXPECT_EQ(processProgramPath(pid).error().kind, OsErrorKind::notFound) << pid;
        EXPECT_EQ(processCpuTime(pid).error().kind, OsErrorKind::notFound) << pid;
        EXPECT_EQ(processResidentBytes(pid).error().kind, OsErrorKind::notFound) << pid;
        EXPECT_EQ(processStartTime(pid).error().kind, OsErrorKind::notFound) << pid;
    }
}

}  // namespace
}  // namespace bv::platform
