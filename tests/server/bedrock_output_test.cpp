// What a Bedrock server's console lines change: who is online (with the
// XUIDs remembered) and why a start failed.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "server/bedrock_output.h"
#include "server/net_hints.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using Clock = std::chrono::system_clock;
using Names = std::vector<std::string>;

// Collects the names in the table's own iteration order, so the expected lists below, being in
// name order, depend on the table iterating by name.
Names names(const PlayerTable& players) {
    Names out;
    for (const auto& [name, joined] : players) out.push_back(name);
    return out;
}

TEST(BedrockOutput, PlayersFollowJoinsLeavesAndListAnswers) {
    const auto t0 = Clock::time_point(std::chrono::seconds(1000));
    const auto t1 = t0 + std::chrono::seconds(5);
    PlayerTable players;
    bool capture = false;
    // Both players and capture are shared across calls, so a count line with no names can arm
    // capture and the next call then reads its line as the list.
    const auto apply = [&](std::string_view line, Clock::time_point now) {
        return applyBedrockPlayerLine(players, capture, line, now);
    };

    // The name is the text before ", xuid: " and the digits after it come back as joinedXuid, so
    // the caller can remember the pair.
    auto joined = apply("[2025-01-01 12:00:00:000 INFO] Player connected: Steve, xuid: 2535412345678901", t0);
    EXPECT_TRUE(joined.changed);
    EXPECT_EQ(joined.joinedName, "Steve");
    EXPECT_EQ(joined.joinedXuid, "2535412345678901");
    // No XUID (offline mode): online, but nothing to remember.
    joined = apply("[INFO] Player connected: Bob the Builder, xuid: ", t0);
    // The join still counts as a change, but with nothing after "xuid: " no XUID is reported.
    EXPECT_TRUE(joined.changed);
    EXPECT_EQ(joined.joinedXuid, "");
    // A blank name is nobody.
    joined = apply("[INFO] Player connected:  , xuid: 2535400000000009", t0);
    EXPECT_FALSE(joined.changed);
    EXPECT_EQ(joined.joinedXuid, "");
    // Only the two real joins reached the table.
    EXPECT_EQ(names(players), (Names{"Bob the Builder", "Steve"}));

    // The leave is matched by the name before ", xuid: ", and the pfid field after it does not
    // stop the match.
    EXPECT_TRUE(apply("[INFO] Player disconnected: Bob the Builder, xuid: , pfid: 1", t1).changed);
    // Leaving a name the table does not hold reports no change.
    EXPECT_FALSE(apply("[INFO] Player disconnected: Nobody, xuid: 1", t1).changed);

    // A count without names: the next line is the list, the one after is not.
    EXPECT_FALSE(apply("[INFO] There are 2/10 players online:", t1).changed);
    EXPECT_TRUE(capture);
    // The bracketed prefix is stripped and the line replaces the table: Alex is added with t1, and
    // Steve, already present, keeps t0.
    EXPECT_TRUE(apply("[2025-01-01 12:00:01:000 INFO] Alex, Steve", t1).changed);
    // One line consumes the capture.
    EXPECT_FALSE(capture);
    EXPECT_EQ(names(players), (Names{"Alex", "Steve"}));
    EXPECT_EQ(players["Steve"], t0);  // kept its join time
    EXPECT_EQ(players["Alex"], t1);
    // With capture off, a bare name list is not read as a list.
    EXPECT_FALSE(apply("Zed, Yan", t1).changed);
    EXPECT_EQ(names(players), (Names{"Alex", "Steve"}));

    // A captured line that is no list leaves the table alone.
    apply("There are 1/10 players online:", t1);
    // The armed slot takes this line, which is no list, and it is not applied as a leave either,
    // so Alex stays.
    EXPECT_FALSE(apply("[INFO] Player disconnected: Alex, xuid: 1", t1).changed);
    EXPECT_EQ(names(players), (Names{"Alex", "Steve"}));

    // A count with names on the same line replaces the table at once, dropping Alex.
    EXPECT_TRUE(apply("There are 1/10 players online: Steve", t1).changed);
    EXPECT_EQ(names(players), (Names{"Steve"}));
    // A zero count needs no list line: it empties the table directly and leaves capture off.
    EXPECT_TRUE(apply("There are 0/10 players online:", t1).changed);
    EXPECT_TRUE(players.empty());
    EXPECT_FALSE(capture);
}

TEST(BedrockOutput, ReadyAndDiagnoses) {
    // The ready line must end exactly at "Server started." after the bracketed prefix; trailing
    // text or another word before "started." fails.
    EXPECT_TRUE(isBedrockReadyLine("[2025-01-01 12:00:00:000 INFO] Server started."));
    EXPECT_FALSE(isBedrockReadyLine("[INFO] Server started. Not really"));
    EXPECT_FALSE(isBedrockReadyLine("[INFO] GameServer started."));

    const std::string port = "포트 19140번을 이미 다른 프로그램이 쓰고 있습니다. 다른 베드락 서버나 마인크래프트의 "
                             "'월드 열기'를 끄고 다시 시작해 주세요";
    const std::string tooNew = "이 월드는 서버보다 새 버전에서 저장되어 열 수 없습니다. 실행 설정 탭에서 서버를 최신 "
                               "버전으로 업데이트해 주세요";
    // The expected text carries the same 19140 that is passed as the last argument, and the
    // port-occupied line is diagnosed even with the flag false.
    EXPECT_EQ(diagnoseBedrockLine("[ERROR] Network port occupied, can't start server.", false, 19140), port);
    EXPECT_EQ(diagnoseBedrockLine("IPv4 port 19140 may be in use", true, 19140), port);
    // The boolean argument gates this diagnosis: the same newer-version line yields nullopt when
    // it is false.
    EXPECT_EQ(diagnoseBedrockLine("[ERROR] Level was saved in a newer version of the game", true, 19140), tooNew);
    EXPECT_EQ(diagnoseBedrockLine("[ERROR] Level was saved in a newer version of the game", false, 19140), std::nullopt);
    // Ordinary lines get no diagnosis.
    EXPECT_EQ(diagnoseBedrockLine("[INFO] Server started.", true, 19140), std::nullopt);
}

TEST(BedrockOutput, KnownPlayersAreWrittenOnlyForNewPairs) {
    test::TempDir dir;
    const auto file = knownPlayersPath(dir.path());
    // Before any write the file does not exist, and that reads as an empty map.
    EXPECT_TRUE(knownPlayers(dir.path()).empty());
    rememberPlayer(dir.path(), "2535412345678901", "Steve");
    EXPECT_EQ(nlohmann::json::parse(test::readFile(file)), (nlohmann::json{{"2535412345678901", "Steve"}}));
    // The hand-written spacing makes a rewrite visible: remembering the same pair must leave these
    // exact bytes.
    test::writeFile(file, R"({"2535412345678901": "Steve", "1": "Alex"})");
    rememberPlayer(dir.path(), "2535412345678901", "Steve");
    EXPECT_EQ(test::readFile(file), R"({"2535412345678901": "Steve", "1": "Alex"})");  // not rewritten
    // A new name for a known XUID replaces that name and keeps the other entry.
    rememberPlayer(dir.path(), "2535412345678901", "Steve2");
    EXPECT_EQ(knownPlayers(dir.path()),
              (std::map<std::string, std::string>{{"1", "Alex"}, {"2535412345678901", "Steve2"}}));
}

// Each trigger line maps to one hint key, two different texts share "bds-raknet", and the ready
// line gets no hint.
TEST(NetHints, EachTriggerIsExplainedOnceAMinuteAtMost) {
    struct Case {
        const char* line;
        const char* key;  // empty: no hint
    };
    for (const auto& c : std::vector<Case>{
             {"[INFO] Registered with the external signaling service", "nxs-ok"},
             {"[WARN] Could not start the external signaling service: timeout", "nxs-fail"},
             {"[Geyser] NetherNet will not start: port taken", "nn-fail"},
             {"[Geyser] NetherNet support is NOT enabled", "nn-off"},
             {"[ERROR] TRANSPORT TYPE ERROR: raknet", "bds-raknet"},
             {"[ERROR] The connection type is not set to NetherNet", "bds-raknet"},
             {"[INFO] Server started.", ""},
         }) {
        const auto hint = netHintFor(c.line);
        // An empty key stands for no hint, and the line is printed when the check fails.
        EXPECT_EQ(hint ? hint->key : "", c.key) << c.line;
    }
    // Steady-clock points built from small second counts; only the differences between them
    // matter.
    const auto at = [](int seconds) { return std::chrono::steady_clock::time_point(std::chrono::seconds(seconds)); };
    HintTimes seen;
    EXPECT_TRUE(hintDue(seen, "nxs-ok", at(0)));
    EXPECT_FALSE(hintDue(seen, "nxs-ok", at(30)));
    // A suppressed check still restarts the minute: at 80 the last check was at 30, and 80 - 30 =
    // 50 seconds is under 60.
    EXPECT_FALSE(hintDue(seen, "nxs-ok", at(80)));  // 80 - 30 is under a minute
    // The times are kept per key, so another key is due at once.
    EXPECT_TRUE(hintDue(seen, "nn-off", at(80)));
    HintTimes other;
    EXPECT_TRUE(hintDue(other, "nxs-ok", at(0)));
    // In a fresh table, 70 - 0 = 70 seconds passes the minute.
    EXPECT_TRUE(hintDue(other, "nxs-ok", at(70)));
}

TEST(NetHints, WhichTransportABedrockServerUses) {
    // With version 1.21.0 both answers are false whatever the setting.
    EXPECT_FALSE(bedrockNetherNet("1.21.0", ""));
    EXPECT_FALSE(bedrockOldTransport("1.21.0", "raknet"));
    // With an empty version the setting decides: an empty setting counts as NetherNet, while
    // "raknet" counts as the old transport and not NetherNet.
    EXPECT_TRUE(bedrockNetherNet("", ""));
    EXPECT_TRUE(bedrockOldTransport("", "raknet"));
    EXPECT_FALSE(bedrockNetherNet("", "raknet"));
    // A newer version with "nethernet" counts as NetherNet and not as the old transport.
    EXPECT_TRUE(bedrockNetherNet("1.26.50", "nethernet"));
    EXPECT_FALSE(bedrockOldTransport("1.26.60.1", "nethernet"));
}

}  // namespace
}  // namespace bv
