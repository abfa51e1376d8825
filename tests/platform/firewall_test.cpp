/*
 * Tests the firewall checks at three levels: parsing ufw and firewalld output into port rules,
 * judging server targets against those rules, and building and encoding the PowerShell scripts
 * used on Windows. The fixture tests then run the whole check and the allow step against fake ufw,
 * firewall-cmd and pkexec scripts in a temporary folder. Each fake appends its name and arguments
 * to one shared log before running its body, so a test can steer the answers and read back what
 * ran. Tests rewrite the fakes between calls, so each call sees the newest script.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "platform/firewall.h"
#include "platform/firewall_rules.h"
#include "platform/firewall_script.h"
#include "tests/fakes/temp_dir.h"

namespace bv::platform {
namespace {

using namespace std::chrono_literals;
using fw::PortRule;

// Targets are program path, port and protocol; the protocol is written in capitals here, while
// parsed rules carry lower case.
const std::vector<FirewallTarget> kJava = {{"/usr/bin/java", 25565, "TCP"}};
// Two targets on one program, so a verdict must cover every port, and one bad port decides the
// whole result.
const std::vector<FirewallTarget> kCrossplay = {{"/usr/bin/java", 25565, "TCP"}, {"/usr/bin/java", 19132, "UDP"}};

// `ufw status verbose` as ufw 0.36 prints it.
const char* kUfwActive = R"(Status: active
Logging: on (low)
Default: deny (incoming), allow (outgoing), disabled (routed)
New profiles: skip

To                         Action      From
--                         ------      ----
22/tcp                     ALLOW IN    Anywhere
OpenSSH                    ALLOW IN    Anywhere
25565/tcp                  ALLOW IN    192.168.0.0/24
25560:25570/tcp            ALLOW IN    Anywhere
19132/udp                  DENY IN     Anywhere
80,443/tcp                 ALLOW IN    Anywhere
25565/tcp                  ALLOW OUT   Anywhere
22/tcp (v6)                ALLOW IN    Anywhere (v6)
)";

TEST(FirewallRules, UfwStatusShapes) {
    const fw::UfwStatus active = fw::parseUfwStatus(kUfwActive);
    EXPECT_EQ(active.kind, fw::UfwStatus::Kind::active);
    EXPECT_FALSE(active.allowsByDefault);
    // The comma list 80,443/tcp becomes two rules, a colon range keeps both ends, and the v6 line
    // counts as a second 22/tcp rule.
    EXPECT_EQ(active.rules, (std::vector<PortRule>{{22, 22, "tcp", true},
                                                   {25560, 25570, "tcp", true},
                                                   {19132, 19132, "udp", false},
                                                   {80, 80, "tcp", true},
                                                   {443, 443, "tcp", true},
                                                   {22, 22, "tcp", true}}));
    EXPECT_EQ(fw::parseUfwStatus("Status: inactive\n").kind, fw::UfwStatus::Kind::inactive);
    // Output with no Status line, such as a refusal to run without root, is unreadable rather than
    // inactive.
    EXPECT_EQ(fw::parseUfwStatus("ERROR: You need to be root to run this script\n").kind,
              fw::UfwStatus::Kind::unreadable);
    const auto open = fw::parseUfwStatus("Status: active\nDefault: allow (incoming), allow (outgoing)\n");
    EXPECT_TRUE(open.allowsByDefault);
    // Plain `ufw status` (no IN column) and a rule for both protocols.
    const auto plain = fw::parseUfwStatus("Status: active\n\nTo  Action  From\n--  ------  ----\n19132  ALLOW  Anywhere\n");
    // An empty protocol string stands for a rule that names no protocol.
    EXPECT_EQ(plain.rules, (std::vector<PortRule>{{19132, 19132, "", true}}));
}

TEST(FirewallRules, FirewalldPortLists) {
    EXPECT_EQ(fw::parseFirewalldPorts("25565/tcp 27000-27010/udp\n"),
              (std::vector<PortRule>{{25565, 25565, "tcp", true}, {27000, 27010, "udp", true}}));
    EXPECT_TRUE(fw::parseFirewalldPorts("\n").empty());
    const char* info = "minecraft\n  ports: 25565/tcp 25565/udp\n  protocols: \n  source-ports: \n";
    // Only the text after "ports:" is kept, leading space included, and a service with no ports
    // line gives an empty string.
    EXPECT_EQ(fw::firewalldServicePorts(info), " 25565/tcp 25565/udp");
    EXPECT_EQ(fw::firewalldServicePorts("ssh\n  protocols: \n"), "");
}

TEST(FirewallRules, FirstMatchingRuleDecidesEachPort) {
    const auto rules = fw::parseUfwStatus(kUfwActive).rules;
    // The 25565/tcp rule from a local subnet was dropped in parsing, so the range rule is what
    // decides this port.
    EXPECT_EQ(fw::judge(rules, kJava), FirewallState::ok);  // inside 25560:25570
    // 25565/tcp passes through the range, but 19132/udp meets the DENY rule, so the pair is
    // blocked.
    EXPECT_EQ(fw::judge(rules, kCrossplay), FirewallState::blocked);
    EXPECT_EQ(fw::judge(rules, {{"", 25565, "UDP"}}), FirewallState::missing);
    // The extra argument is the default-allow flag: with no matching rule, an allowing default
    // turns missing into ok.
    EXPECT_EQ(fw::judge(rules, {{"", 25565, "UDP"}}, true), FirewallState::ok);
    // A rule with no protocol still leaves 25565/tcp uncovered, so the result is missing.
    EXPECT_EQ(fw::judge({{19132, 19132, "", true}}, kCrossplay), FirewallState::missing);
    // Programs alone say nothing about ports.
    EXPECT_EQ(fw::judge(rules, {{"/usr/bin/java", 0, ""}}), FirewallState::unknown);
    EXPECT_EQ(fw::judge(rules, {}), FirewallState::unknown);
}

// Fake tools: shell scripts standing in for ufw, firewall-cmd and pkexec,
// each logging its arguments.
TEST(WindowsFirewallScript, StateOutputIsJudgedPerProgram) {
    // Each output starts with on=N; each later line holds two comma-separated counts for one
    // program. The cases show a nonzero first count passes, a nonzero second count blocks, and
    // on=0 passes whatever the counts.
    struct Case {
        const char* output;
        FirewallState state;
    };
    const Case cases[] = {
        {"on=0\n0,2\n", FirewallState::ok},            // no profile on: rules do not matter
        {"on=3\r\n1,0\r\n2,0\r\n", FirewallState::ok},
        {"on=1\n1,0\n0,0\n", FirewallState::missing},
        {"on=1\n0,0\n1,1\n", FirewallState::blocked},  // a block rule wins over an allow rule
        {"on=2\n3,\n", FirewallState::ok},
        {"", FirewallState::unknown},
        {"Get-NetFirewallProfile : not recognized\n", FirewallState::unknown},
    };
    // Streaming the output into the failure message shows which case failed.
    for (const auto& c : cases) EXPECT_EQ(fw::parseFirewallStateOutput(c.output), c.state) << c.output;
}

TEST(WindowsFirewallScript, PathsAreQuotedAndTheScriptIsEncodedForPowerShell) {
    // Single quotes are doubled inside a single-quoted PowerShell string, so an apostrophe in a
    // path cannot end the literal.
    EXPECT_EQ(fw::powershellQuote(R"(C:\Users\O'Brien\java.exe)"), R"('C:\Users\O''Brien\java.exe')");
    const std::string state = fw::firewallStateScript({R"(C:\서버\it's\bedrock_server.exe)"});
    EXPECT_NE(state.find(R"(-Program 'C:\서버\it''s\bedrock_server.exe'|Get-NetFirewallRule)"), std::string::npos);
    // The script prints the on= line first and then one line per program, which is the shape
    // parseFirewallStateOutput reads.
    EXPECT_TRUE(state.ends_with("Write-Output \"on=$on\";$out|ForEach-Object {Write-Output $_}")) << state;
    const std::string allow = fw::firewallAllowScript({{R"(C:\a'b\java.exe)", "누리솔 서버 매니저 Java 0a0b0c0d"}});
    // Removing any rule of the same display name before creating it keeps repeated allows from
    // piling up duplicates.
    EXPECT_NE(allow.find("Remove-NetFirewallRule -DisplayName '누리솔 서버 매니저 Java 0a0b0c0d';New-NetFirewallRule "
                         "-DisplayName '누리솔 서버 매니저 Java 0a0b0c0d' -Direction Inbound -Action Allow -Program "
                         R"('C:\a''b\java.exe' -Profile Any|Out-Null;)"),
              std::string::npos)
        << allow;
    // PowerShell's own examples: "dir" is ZABpAHIA; a Hangul syllable is two bytes.
    EXPECT_EQ(fw::encodedCommand("dir"), "ZABpAHIA");
    EXPECT_EQ(fw::encodedCommand("한"), "XNU=");
    // The text is encoded as UTF-16 little-endian and then as base64; a character outside the
    // basic plane becomes four bytes.
    EXPECT_EQ(fw::encodedCommand("😀"), "PdgA3g==");  // a surrogate pair
}

TEST(WindowsFirewallScript, RuleNamesTellBedrockFromJava) {
    // Only the first four bytes of the digest appear in the name, as lower-case hex; the fifth
    // byte 1 does not.
    const std::array<std::uint8_t, 20> digest{0xde, 0xad, 0xbe, 0xef, 1};
    // The program's file name picks the word: bedrock_server.exe gives Bedrock and java.exe gives
    // Java.
    EXPECT_EQ(fw::firewallRuleName(R"(c:\servers\be\bedrock_server.exe)", digest), "누리솔 서버 매니저 Bedrock deadbeef");
    EXPECT_EQ(fw::firewallRuleName(R"(c:\runtimes\17\bin\java.exe)", digest), "누리솔 서버 매니저 Java deadbeef");
}

class FirewallTools : public ::testing::Test {
protected:
    void tool(const std::string& name, const std::string& body) {
        const auto path = tmp / name;
        // The fake logs "name args" before running its body, so a later log() shows each call in
        // order.
        test::writeFile(path, "#!/bin/sh\necho \"" + name + " $*\" >> '" + (tmp / "log").string() + "'\n" + body + "\n");
        // owner_all makes the script executable; without it the tool could not be started.
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    }
    platform::FirewallTools tools() const {
        // The paths are handed over even when no fake exists there yet, which is how an
        // uninstalled tool is modelled.
        return {tmp / "ufw", tmp / "firewall-cmd", tmp / "pkexec"};
    }
    std::string log() const {
        std::error_code ec;
        // Returns an empty string when no tool has run yet and so no log exists.
        return std::filesystem::exists(tmp / "log", ec) ? test::readFile(tmp / "log") : "";
    }
    test::TempDir tmp;
};

TEST_F(FirewallTools, StateComesFromWhicheverFirewallIsActive) {
    // Neither tool installed: no firewall.
    EXPECT_EQ(firewallState(kJava, tools(), 5s), FirewallState::ok);
    tool("ufw", std::string("cat <<'EOF'\n") + kUfwActive + "EOF");
    EXPECT_EQ(firewallState(kCrossplay, tools(), 5s), FirewallState::blocked);
    tool("ufw", "echo 'ERROR: You need to be root to run this script'; exit 1");
    // ufw failing with the root message gives unknown, matching the unreadable parse.
    EXPECT_EQ(firewallState(kJava, tools(), 5s), FirewallState::unknown);
    tool("ufw", "echo 'Status: inactive'");
    EXPECT_EQ(firewallState(kJava, tools(), 5s), FirewallState::ok);
    // firewalld running wins, its services' ports counted.
    tool("firewall-cmd", R"(case "$1" in
  --state) echo running ;;
  --list-ports) echo '19132/udp' ;;
  --list-services) echo 'ssh minecraft' ;;
  --info-service=minecraft) printf 'minecraft\n  ports: 25565/tcp\n' ;;
  --info-service=ssh) printf 'ssh\n  ports: 22/tcp\n' ;;
esac)");
    // The ufw fake still reports inactive, yet firewalld answers running, so its 19132/udp port
    // plus the minecraft service's 25565/tcp make crossplay ok.
    EXPECT_EQ(firewallState(kCrossplay, tools(), 5s), FirewallState::ok);
    // The only other service opens 22/tcp, so 25570/tcp has no rule.
    EXPECT_EQ(firewallState({{"", 25570, "TCP"}}, tools(), 5s), FirewallState::missing);
    EXPECT_EQ(firewallState({}, tools(), 5s), FirewallState::unknown);
}

TEST_F(FirewallTools, AToolThatDoesNotAnswerInTimeIsUnknown) {
    tool("firewall-cmd", "sleep 30");
    const auto started = std::chrono::steady_clock::now();
    // The timeout bounds the tool call itself: the check returns unknown well before the fake's
    // 30-second sleep ends.
    EXPECT_EQ(firewallState(kJava, tools(), 500ms), FirewallState::unknown);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

TEST_F(FirewallTools, AllowRunsOneAdministratorScriptAndReportsARefusedPrompt) {
    tool("ufw", "echo 'Status: active'");
    // This pkexec fake runs its arguments directly, standing in for a granted prompt.
    tool("pkexec", "exec \"$@\"");
    ASSERT_TRUE(firewallAllow(kCrossplay, tools(), 5s));
    const std::string ran = log();
    // Every rule change goes through a single pkexec call running /bin/sh -c, so the user is
    // prompted once.
    EXPECT_NE(ran.find("pkexec /bin/sh -c"), std::string::npos) << ran;
    // The existing DENY for 19132/udp is deleted before the allow, since a deny rule would
    // otherwise keep blocking the port.
    EXPECT_NE(ran.find("ufw delete deny 19132/udp"), std::string::npos) << ran;
    EXPECT_NE(ran.find("ufw allow 25565/tcp"), std::string::npos) << ran;
    EXPECT_NE(ran.find("ufw allow 19132/udp"), std::string::npos) << ran;

    tool("pkexec", "exit 126");
    auto refused = firewallAllow(kJava, tools(), 5s);
    ASSERT_FALSE(refused);
    // A pkexec exit of 126 maps to cancelled and 127 to refused; any other failure keeps its error
    // text in what.
    EXPECT_EQ(refused.error().kind, AllowFailure::Kind::cancelled);
    tool("pkexec", "exit 127");
    refused = firewallAllow(kJava, tools(), 5s);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, AllowFailure::Kind::refused);
    tool("pkexec", "echo 'ERROR: Could not load rules' >&2; exit 1");
    refused = firewallAllow(kJava, tools(), 5s);
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.error().what.find("Could not load rules"), std::string::npos) << refused.error().what;

    // firewalld: runtime and permanent rules in one go.
    tool("firewall-cmd", "[ \"$1\" = --state ] && echo running; exit 0");
    tool("pkexec", "exec \"$@\"");
    ASSERT_TRUE(firewallAllow(kCrossplay, tools(), 5s));
    // Both ports are added in one --permanent call.
    EXPECT_NE(log().find("firewall-cmd --permanent --add-port=25565/tcp --add-port=19132/udp"), std::string::npos)
        << log();
}

TEST_F(FirewallTools, NoActiveFirewallNeedsNoPrompt) {
    // ufw is inactive and the pkexec fake would refuse, so success shows pkexec was never run.
    tool("ufw", "echo 'Status: inactive'");
    tool("pkexec", "exit 126");
    EXPECT_TRUE(firewallAllow(kJava, tools(), 5s));
    EXPECT_EQ(log().find("pkexec"), std::string::npos) << log();
}

}  // namespace
}  // namespace bv::platform
