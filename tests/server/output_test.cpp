// Output lines of a game server turned into console lines and server state.
#include "server/output.h"

#include <gtest/gtest.h>

#include "server/server.h"
#include "tests/fakes/fake_game_server.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using namespace std::chrono_literals;
using SysClock = std::chrono::system_clock;

// A ready line in the plain log format, reused as the line that ends a start.
constexpr const char* kReady = "[12:00:01 INFO]: Done (1.234s)! For help, type \"help\"";

// A Java server config whose default port, 25570, is the one named in the port diagnoses.
ServerConfig javaServer(int port = 25570) {
    ServerConfig c;
    c.id = "s1";
    c.name = "마을";
    c.type = "paper";
    c.dir = "servers/s1";
    c.port = port;
    c.installed = true;
    return c;
}

std::vector<std::string> texts(const Console& console) {
    std::vector<std::string> out;
    for (const auto& l : console.lines()) out.push_back(l.s);
    return out;
}

// Feeds lines straight into a Server with no process running and counts the server summaries it
// publishes on the host hub.
class Parsing : public ::testing::Test {
protected:
    // host is declared first, so it exists when server and the hub subscription are built from it.
    Parsing() : server(host, javaServer()), events(host.hub().subscribe()) {}

    nlohmann::ordered_json summary() { return server.summary(); }
    // Summaries published since the last call.
    size_t published() {
        // Drains the queue, so each call counts only what was published since the previous call;
        // events other than server are discarded uncounted.
        size_t n = 0;
        hubMsg msg;
        while (events->tryPop(msg)) n += msg.event == "server";
        return n;
    }

    test::TestServerHost host;
    Server server;
    std::shared_ptr<HubQueue> events;
};

// ------------------------------------------------------------------ ready

TEST_F(Parsing, ReadyLineMovesStartingToRunningOnce) {
    // Three accepted forms: the plain prefix, the thread-tagged prefix with a comma decimal, and a
    // line with no help hint.
    const std::vector<std::string> readyLines = {
        kReady,
        "[12:00:01] [Server thread/INFO]: Done (12,5s)! For help, type \"help\"",
        "[12:00:01 INFO]: Done (3s)!",
    };
    for (const auto& line : readyLines) {
        server.setStatus(status::kStarting);
        // Drains whatever setStatus published, so the count below belongs to the ready line alone.
        published();
        server.parseLine(line);
        EXPECT_EQ(server.status(), status::kRunning) << line;
        EXPECT_EQ(published(), 1u) << line;
        // A second ready line while running publishes nothing.
        server.parseLine(line);
        EXPECT_EQ(published(), 0u) << "the same line while running changes nothing: " << line;
    }
    // A time with no number, a line without the log prefix and a chat line all leave the status
    // starting.
    for (const std::string line : {"[12:00:01 INFO]: Done (s)!", "Done (1.2s)", "<steve> Done!"}) {
        server.setStatus(status::kStarting);
        server.parseLine(line);
        EXPECT_EQ(server.status(), status::kStarting) << line;
    }
    server.setStatus(status::kStopping);
    // A ready line during a stop leaves the status stopping.
    server.parseLine(kReady);
    EXPECT_EQ(server.status(), status::kStopping);
}

// ---------------------------------------------------------------- players

TEST(PlayerLines, JoinsLeavesAndListAnswers) {
    // t1 is the time passed to applyPlayerLine: new players get t1, and players already in the
    // table keep t0.
    const auto t0 = SysClock::time_point(std::chrono::seconds(1000));
    const auto t1 = SysClock::time_point(std::chrono::seconds(2000));
    struct Case {
        PlayerTable before;
        std::string line;
        bool changed;
        PlayerTable after;
    };
    // A list answer replaces the table. In the 2-of-20 row, steve keeps t0, old is dropped and
    // alex is added at t1. In the 3/20 row, names split at commas keep their first word, so a
    // (AFK) gives a and b c gives b, and the empty name is skipped. A count too large for a 64-bit
    // integer clears the table and adds nothing, not even x.
    const std::vector<Case> cases = {
        {{}, "[12:00:00 INFO]: steve[/127.0.0.1:54321] logged in with entity id 7 at (0, 64, 0)", true, {{"steve", t1}}},
        {{}, "Player_1[/[::1]:5000] logged in with entity id 9", true, {{"Player_1", t1}}},
        {{}, "[12:00:00 INFO]: .bedrock*x joined the game", true, {{".bedrock*x", t1}}},
        {{}, "[12:00:00 INFO]: <steve> alex joined the game", false, {}},  // chat, not the server
        {{{"steve", t0}}, "[12:00:00 INFO]: steve left the game", true, {}},
        {{{"steve", t0}}, "[12:00:00 INFO]: steve lost connection: Timed out", true, {}},
        {{{"steve", t0}}, "[12:00:00 INFO]: alex left the game", false, {{"steve", t0}}},
        {{{"steve", t0}}, "[12:00:00 INFO]: There are 0 of a max of 20 players online: ", true, {}},
        {{}, "[12:00:00 INFO]: There are 0 of a max of 20 players online: ", true, {}},
        {{{"steve", t0}, {"old", t0}}, "[12:00:00 INFO]: There are 2 of a max of 20 players online: steve, alex",
         true, {{"steve", t0}, {"alex", t1}}},
        {{}, "There are 3/20 players online: a (AFK), ,(odd, b c", true, {{"a", t1}, {"(odd", t1}, {"b", t1}}},
        {{}, "There are 1 out of maximum 10 players online.", false, {}},  // a count without names
        {{{"steve", t0}}, "There are 99999999999999999999 of a max of 20 players online: x", true, {}},
    };
    for (const auto& c : cases) {
        PlayerTable players = c.before;
        EXPECT_EQ(applyPlayerLine(players, c.line, t1), c.changed) << c.line;
        EXPECT_EQ(players, c.after) << c.line;
    }
}

TEST_F(Parsing, PlayersReachTheSummary) {
    server.setStatus(status::kRunning);
    server.parseLine("[12:00:00 INFO]: steve joined the game");
    server.parseLine("[12:00:00 INFO]: alex[/127.0.0.1:1] logged in with entity id 1 at (0, 0, 0)");
    // The summary lists players sorted, and each change publishes one summary.
    EXPECT_EQ(summary()["players"], nlohmann::json({"alex", "steve"}));
    EXPECT_EQ(published(), 2u);
    server.parseLine("[12:00:00 INFO]: nobody left the game");
    EXPECT_EQ(published(), 0u) << "leaving unlisted changes nothing";
}

// -------------------------------------------------------------- diagnosis

TEST(Diagnosis, EachRuleWithItsCondition) {
    // The suffix of every Java-version diagnosis, pointing to where the version is changed.
    const std::string java = ". 실행 설정 탭에서 Java 버전을 바꿔 주세요";
    struct Case {
        std::string line;
        bool starting;
        std::optional<std::string> expected;
    };
    // Class file version 65.0 gives Java 21 and 61.0 gives Java 17, 44 less; without a version the
    // message names none. The requirement and mod rules fire only while starting, the port rules
    // either way, and out-of-memory while running. An ordinary line gives no diagnosis.
    const std::vector<Case> cases = {
        {"[12:00:00 WARN]: **** FAILED TO BIND TO PORT!", false, "포트 25570번을 이미 다른 프로그램이 쓰고 있습니다"},
        {"java.net.BindException: address already in use", true, "포트 25570번을 이미 다른 프로그램이 쓰고 있습니다"},
        {"[12:00:00 INFO]: You need to agree to the EULA in order to run the server. Go to eula.txt for more info.",
         true, "Minecraft EULA에 동의해야 서버를 열 수 있습니다 (실행 설정 탭)"},
        {"\tjava.lang.UnsupportedClassVersionError: net/minecraft/bundler/Main has been compiled by a more recent "
         "version of the Java Runtime (class file version 65.0), this version of the Java Runtime only recognizes "
         "class file versions up to 61.0",
         true, "Java 버전이 맞지 않습니다 (Java 21 이상 필요)" + java},
        {"Main has been compiled by a more recent version of the Java Runtime (class file version 61.0)", true,
         "Java 버전이 맞지 않습니다 (Java 17 이상 필요)" + java},
        {"Exception in thread \"main\" java.lang.UnsupportedClassVersionError: Main", false,
         "Java 버전이 맞지 않습니다" + java},
        {"This version of Minecraft requires running the server with Java 21 or above", true,
         "이 서버는 Java 21 이상이 필요합니다" + java},
        {"Java 17 or newer is required", true, "이 서버는 Java 17 이상이 필요합니다" + java},
        {"Java 17 or newer is required", false, std::nullopt},
        {"Unrecognized VM option 'UseFooGC'", false,
         "Java가 모르는 실행 옵션이 있어 시작하지 못했습니다: UseFooGC. 실행 설정 탭의 고급 설정에서 추가 JVM 인수를 확인해 "
         "주세요"},
        {"Unrecognized option: --bogus", true,
         "Java가 모르는 실행 옵션이 있어 시작하지 못했습니다: --bogus. 실행 설정 탭의 고급 설정에서 추가 JVM 인수를 확인해 "
         "주세요"},
        {"Error: Could not reserve enough space for 8388608KB object heap", true,
         "설정한 메모리를 확보하지 못했습니다. 실행 설정 탭에서 최대 메모리를 줄여 주세요"},
        {"Invalid maximum heap size: -Xmx99999999G", true,
         "설정한 메모리를 확보하지 못했습니다. 실행 설정 탭에서 최대 메모리를 줄여 주세요"},
        {"java.lang.OutOfMemoryError: Java heap space", false,
         "메모리(RAM)가 부족합니다. 실행 설정 탭에서 최대 메모리를 늘려 주세요"},
        {"Mod 'Create' (create) 0.5.1 requires version 47.1 or later of forge", true,
         "모드 호환성 문제로 시작하지 못했습니다. 콘솔에서 어떤 모드가 문제인지 확인하세요"},
        {"net.fabricmc.loader.impl.FormattedException: Incompatible mods found!", true,
         "모드 호환성 문제로 시작하지 못했습니다. 콘솔에서 어떤 모드가 문제인지 확인하세요"},
        {"Mod 'Create' (create) 0.5.1 requires version 47.1 or later of forge", false, std::nullopt},
        {"[12:00:00 INFO]: Preparing level \"world\"", true, std::nullopt},
    };
    // diagnoseLine takes the starting flag and the port it writes into the port message.
    for (const auto& c : cases) EXPECT_EQ(diagnoseLine(c.line, c.starting, 25570), c.expected) << c.line;
}

TEST_F(Parsing, DiagnosisSetsLastErrorWhileAModMessageWhenRunningDoesNot) {
    server.setStatus(status::kStarting);
    // While starting, the heap diagnosis becomes lastError and publishes one summary.
    server.parseLine("Error: Could not reserve enough space for 2097152KB object heap");
    EXPECT_EQ(summary()["lastError"], "설정한 메모리를 확보하지 못했습니다. 실행 설정 탭에서 최대 메모리를 줄여 주세요");
    EXPECT_EQ(published(), 1u);

    server.setStatus(status::kRunning);
    // Mod messages while running neither replace lastError nor publish.
    server.parseLine("[12:00:00 ERROR]: Mod 'x' requires mod 'y'");
    server.parseLine("Found duplicate mods");
    EXPECT_EQ(summary()["lastError"], "설정한 메모리를 확보하지 못했습니다. 실행 설정 탭에서 최대 메모리를 줄여 주세요");
    EXPECT_EQ(published(), 0u);
}

// ------------------------------------------------------------ world saved

TEST_F(Parsing, WorldSavedFiresEveryWaiterOnce) {
    server.setStatus(status::kRunning);
    // Two waiters are taken before any save line.
    auto first = server.waitSaved();
    auto second = server.waitSaved();
    // Neither the saving notice nor a chat line containing the words counts as saved.
    server.parseLine("[12:00:00 INFO]: Saving the game (this may take a moment!)");
    server.parseLine("<steve> Saved the game");
    EXPECT_FALSE(first->closed());
    // Trailing spaces still count. One line closes every waiter at once and publishes no summary.
    server.parseLine("[12:00:00 INFO]: Saved the game  ");
    EXPECT_TRUE(first->closed());
    EXPECT_TRUE(second->closed());
    EXPECT_EQ(published(), 0u);

    // A waiter taken afterwards needs a new save line, and Saved the world counts too.
    auto later = server.waitSaved();
    EXPECT_FALSE(later->closed());
    server.parseLine("[Server thread/INFO]: Saved the world");
    EXPECT_TRUE(later->closed());
}

// ----------------------------------------------------------- readOutput

// Runs the shell script and feeds its output through readOutput.
void readShell(Server& server, const std::string& script) {
    // The child's input is closed first, so a script reading stdin sees its end at once.
    // readOutput reads until the output ends, and then the child is reaped.
    auto child = platform::spawnProcess({"/bin/sh", {"-c", script}, {}, std::nullopt});
    ASSERT_TRUE(child) << child.error().what;
    child->input().close();
    server.readOutput(child->output());
    (void)child->wait();
}

TEST_F(Parsing, ReadOutputCleansPiecesAndFeedsTheParser) {
    server.setStatus(status::kStarting);
    // Blank lines vanish, and carriage-return progress keeps its last piece, 100%. Colour escapes
    // and the § colour code are stripped, and the two bad bytes become one U+FFFD. The title
    // escape leaves an empty line that is dropped, and the last line is kept without a line break.
    readShell(server,
              "printf 'first\\n\\n\\r\\n'; "
              "printf '10%%\\r50%%\\r100%%\\r\\n'; "
              "printf '\\033[32mgreen\\033[0m \\302\\247atext\\n'; "
              "printf 'bad \\377\\376 bytes\\r\\n'; "
              "printf '\\033]0;title\\007\\n'; "
              "printf '%s\\n' '" + std::string(kReady) + "'; "
              "printf 'no line break at the end'");
    EXPECT_EQ(texts(server.console()),
              (std::vector<std::string>{"first", "100%", "green text", "bad \xEF\xBF\xBD bytes", kReady,
                                        "no line break at the end"}));
    for (const auto& l : server.console().lines()) EXPECT_EQ(l.k, "out");
    EXPECT_EQ(server.status(), status::kRunning);
}

// The console keeps the start of a long line, cut at a character.
TEST_F(Parsing, ReadOutputCutsLongLinesForTheConsoleAndRunawayOnesIntoPieces) {
    const std::string mark = "…";
    // 1 MiB of a, then a line break. The console keeps kMaxLineBytes minus the 3 bytes of the
    // mark, then the mark, so the line is exactly kMaxLineBytes long.
    readShell(server, "head -c 1048576 /dev/zero | tr '\\0' a; printf '\\nafter\\n'");
    auto lines = server.console().lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].s, std::string(Console::kMaxLineBytes - mark.size(), 'a') + mark);
    EXPECT_EQ(lines[1].s, "after");

    // Past 4 MiB without a line break the reader cuts a piece; each piece is
    // cut again for the console, never inside a character.
    server.console().clear();
    // One a followed by 3,000,000 two-byte é characters makes 6,000,001 bytes with no line break.
    // After the a, characters start at odd offsets, so a cut at exactly 4 MiB (4,194,304, an even
    // offset) would fall inside an é. The second piece starting with é shows that the cut landed
    // on a character boundary.
    readShell(server, "printf a; head -c 3000000 /dev/zero | tr '\\0' '\\001' | sed 's/\\x01/\\xc3\\xa9/g'");
    lines = server.console().lines();
    ASSERT_EQ(lines.size(), 2u);
    for (const auto& l : lines) {
        EXPECT_LE(l.s.size(), Console::kMaxLineBytes);
        EXPECT_TRUE(l.s.ends_with(mark));
        EXPECT_EQ(l.s.find("\xEF\xBF\xBD"), std::string::npos);
    }
    EXPECT_TRUE(lines[0].s.starts_with("a\xc3\xa9"));
    EXPECT_TRUE(lines[1].s.starts_with("\xc3\xa9"));
}

TEST_F(Parsing, ReadOutputKeepsTheLineOfAProcessThatDiesMidLine) {
    // kill -9 $$ ends the shell halfway through a line, and the partial line still reaches the
    // console.
    readShell(server, "printf 'whole\\nhalf a li'; kill -9 $$");
    EXPECT_EQ(texts(server.console()), (std::vector<std::string>{"whole", "half a li"}));
}

TEST_F(Parsing, ReadOutputKeepsOrderAcrossManyReads) {
    readShell(server, "seq 1 100000");
    const auto lines = server.console().lines();
    // seq 1 100000 prints 100000 lines, and the console keeps 3000 + 95999 % 1001 = 3904 of them.
    // Each kept line's seq equals its number, so no kept line is out of place.
    ASSERT_EQ(lines.size(), 3000u + (100000 - 4001) % 1001);
    EXPECT_EQ(lines.back().s, "100000");
    EXPECT_EQ(lines.back().seq, 100000);
    for (size_t i = 0; i < lines.size(); ++i) ASSERT_EQ(lines[i].s, std::to_string(lines[i].seq));
}

// The whole path against the fake game server: its real output through
// readOutput into the console and the server's state.
TEST_F(Parsing, FakeGameServerOutputDrivesTheState) {
    if (auto missing = test::fakeGameServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    test::FakeGame game({}, false);
    ASSERT_TRUE(game.started()) << game.startError();
    server.setStatus(status::kStarting);
    // readOutput blocks until the game's output ends, so it runs on its own thread while the test
    // sends commands.
    std::thread reader([&] { server.readOutput(game.child().output()); });
    const auto eventually = [](auto condition) {
        // Up to 400 checks 50 ms apart, about 20 s.
        for (int i = 0; i < 400 && !condition(); ++i) std::this_thread::sleep_for(50ms);
        return condition();
    };
    EXPECT_TRUE(eventually([&] { return server.status() == status::kRunning; }));
    EXPECT_TRUE(game.send("join steve"));
    EXPECT_TRUE(game.send("join alex"));
    EXPECT_TRUE(game.send("leave alex"));
    EXPECT_TRUE(eventually([&] { return summary()["players"] == nlohmann::json({"steve"}); })) << summary();
    // The waiter is taken before save-all, so the saved line cannot arrive first.
    auto saved = server.waitSaved();
    EXPECT_TRUE(game.send("save-all flush"));
    EXPECT_TRUE(saved->waitFor(10s));
    EXPECT_TRUE(game.send("stop"));
    EXPECT_EQ(game.waitExit(10s), 0);
    platform::terminateProcess(game.child().pid());  // in case it did not stop; the reader must end
    // join returns only once readOutput has seen the end of the output.
    reader.join();
    const auto all = texts(server.console());
    ASSERT_FALSE(all.empty());
    // The last console line is the game's final save message, so the output was read to its end.
    EXPECT_TRUE(all.back().ends_with(" INFO]: ThreadedAnvilChunkStorage (world): All chunks are saved")) << all.back();
}

}  // namespace
}  // namespace bv
