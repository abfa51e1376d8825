// The fake game server on its own, driven through its console the way the
// manager drives a real one.
#include "tests/fakes/fake_game_server.h"

#include <gtest/gtest.h>

#include <re2/re2.h>

namespace bv {
namespace {

using namespace std::chrono_literals;

// The startup wait allows for a cold JVM on a busy machine.
constexpr auto kStartUp = 20s;  // a cold JVM on a busy machine

class FakeGameServer : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test is skipped when the fake jar is missing, and the reason is printed.
        if (auto missing = test::fakeGameServerMissing(); !missing.empty()) GTEST_SKIP() << missing;
    }
};

TEST_F(FakeGameServer, SpeaksTheConsoleOfAJavaServer) {
    // With no switches it starts and readies normally.
    test::FakeGame game({});
    ASSERT_TRUE(game.started()) << game.startError();
    ASSERT_TRUE(game.waitFor("For help, type \"help\"\n", kStartUp)) << game.output();
    // The log must show the Preparing level line before the Done line, with its seconds given to
    // three decimals and each line prefixed by a bracketed time and INFO.
    EXPECT_TRUE(RE2::PartialMatch(game.output(),
                                  R"(\[\d\d:\d\d:\d\d INFO\]: Preparing level "world"\n(?:.*\n)*)"
                                  R"(\[\d\d:\d\d:\d\d INFO\]: Done \(\d+\.\d{3}s\)! For help, type "help"\n)"))
        << game.output();

    // Each answer is awaited before the next command is sent, so the output follows the command
    // order.
    const std::vector<std::pair<std::string, std::string>> exchanges = {
        {"list", "INFO]: There are 0 of a max of 20 players online: \n"},
        {"join steve", "INFO]: steve joined the game\n"},
        {"join alex", "INFO]: alex joined the game\n"},
        {"list", "INFO]: There are 2 of a max of 20 players online: steve, alex\n"},
        {"leave steve", "INFO]: steve left the game\n"},
        {"save-off", "INFO]: Automatic saving is now disabled\n"},
        {"save-all flush", "INFO]: Saved the game\n"},
        {"save-on", "INFO]: Automatic saving is now enabled\n"},
        {"say 안녕 <b>", "INFO]: [Server] 안녕 <b>\n"},
    };
    for (const auto& [command, answer] : exchanges) {
        ASSERT_TRUE(game.send(command));
        EXPECT_TRUE(game.waitFor(answer, 5s)) << command << "\n" << game.output();
    }
    // Besides "joined the game", a join prints a login line with a loopback address and an entity
    // id, and a leave prints "lost connection".
    EXPECT_TRUE(RE2::PartialMatch(game.output(),
                                  R"(INFO\]: alex\[/127\.0\.0\.1:\d+\] logged in with entity id \d+ at \()"));
    EXPECT_NE(game.output().find("INFO]: steve lost connection: "), std::string::npos);

    // The upper-case STOP is accepted too, and the process exits with code 0.
    ASSERT_TRUE(game.send("STOP"));
    EXPECT_EQ(game.waitExit(10s), 0);
    EXPECT_NE(game.output().find("INFO]: Stopping the server\n"), std::string::npos);
}

TEST_F(FakeGameServer, MisbehavesOnRequest) {
    struct Case {
        std::vector<std::string> switches;
        std::string expected;    // in the output
        std::string unexpected;  // never in the output
        int code;
    };
    // --fail-with prints the given text and exits with 1 before Done, while --crash-after still
    // reaches Done before exiting with 1.
    const std::vector<Case> cases = {
        {{"--fail-with", "Error: Could not reserve enough space for 4194304KB object heap"},
         "\nError: Could not reserve enough space for 4194304KB object heap\n", "Done (", 1},
        {{"--crash-after", "0.2"}, "Done (", "", 1},
    };
    for (const auto& c : cases) {
        test::FakeGame game(c.switches);
        ASSERT_TRUE(game.started()) << game.startError();
        // waitExit gives the exit code, or nullopt while the process is still running.
        EXPECT_EQ(game.waitExit(kStartUp), c.code) << c.switches[0];
        EXPECT_TRUE(game.waitFor(c.expected, 1s)) << game.output();
        // An empty unexpected text means there is nothing to rule out.
        if (!c.unexpected.empty()) {
            EXPECT_EQ(game.output().find(c.unexpected), std::string::npos) << game.output();
        }
    }
}

TEST_F(FakeGameServer, IgnoresStopNeverReadiesAndBursts) {
    // These switches make it ignore stop and never print the ready line.
    test::FakeGame stubborn({"--ignore-stop", "--no-ready", "--ready-delay", "50"});
    ASSERT_TRUE(stubborn.started());
    ASSERT_TRUE(stubborn.waitFor("Preparing start region", kStartUp));
    ASSERT_TRUE(stubborn.send("list"));
    ASSERT_TRUE(stubborn.waitFor("players online", 5s)) << "commands are answered without the ready line";
    ASSERT_TRUE(stubborn.send("stop"));
    ASSERT_TRUE(stubborn.waitFor("Stopping the server", 5s));
    // After the 500 ms wait it is still running, because it ignores the stop.
    EXPECT_EQ(stubborn.waitExit(500ms), std::nullopt) << "a stop it ignores leaves it running";
    EXPECT_EQ(stubborn.output().find("Done ("), std::string::npos);

    // 20000 burst lines come after Done, and the server keeps answering commands afterwards.
    test::FakeGame burst({"--burst", "20000"});
    ASSERT_TRUE(burst.started());
    ASSERT_TRUE(burst.waitFor("INFO]: burst line 20000\n", kStartUp));
    const std::string out = burst.output();
    EXPECT_NE(out.find("INFO]: burst line 1\n"), std::string::npos);
    EXPECT_LT(out.find("Done ("), out.find("burst line 1\n"));
    ASSERT_TRUE(burst.send("list"));
    EXPECT_TRUE(burst.waitFor("players online", 5s)) << "it keeps running after the burst";
}

}  // namespace
}  // namespace bv
