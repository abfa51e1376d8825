/*
 * Checks `Server` against a fake host rooted at /data. It covers the single busy label, the
 * stopped precondition and its action-named error, the summary JSON for each edition, and the
 * cached summary text, which must match a fresh encoding of `summary()` after each kind of change.
 */
#include "server/server.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/hub.h"
#include "core/json_text.h"
#include "tests/fakes/test_server_host.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using FakeHost = test::TestServerHost;

// Every server built here has id "abc" and the relative dir servers/abc, which the summary
// resolves against the host's data folder, giving "/data/servers/abc".
ServerConfig configOf(const std::string& type, int port = 25565) {
    ServerConfig c;
    c.id = "abc";
    c.name = "n";
    c.type = type;
    c.dir = "servers/abc";
    c.port = port;
    return c;
}

// Only one busy label is held at a time: a second non-empty label is refused and the first is
// kept, while an empty label always succeeds and frees the slot.
TEST(Server, BusyLabelsDoNotOverlap) {
    FakeHost host("/data");
    Server s(host, configOf("paper"));
    EXPECT_TRUE(s.setBusy("복원 중"));
    EXPECT_FALSE(s.setBusy("백업 중"));
    EXPECT_EQ(s.busy(), "복원 중");
    EXPECT_TRUE(s.setBusy(""));
    EXPECT_TRUE(s.setBusy("백업 중"));
}

// Passes while the status is stopped; once the status is running, the refusal message is built
// around the action word passed in.
TEST(Server, RequireStoppedNamesTheAction) {
    FakeHost host("/data");
    Server s(host, configOf("paper"));
    EXPECT_TRUE(s.requireStopped("백업"));
    s.setStatus(status::kRunning);
    auto refused = s.requireStopped("백업");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message(), "서버를 끈 뒤에 백업할 수 있습니다");
}

// The bedrock case takes bedrockPort from its own port (19140). The paper case is never marked
// installed and reports install_failed, gets the default 19132 as bedrockPort, and turns title "
// Pack " and version "1.0 " into "Pack  1.0".
TEST(Server, SummaryByEdition) {
    FakeHost host("/data");
    ServerConfig be = configOf("bedrock", 19140);
    be.installed = true;
    const auto bedrock = Server(host, be).summary();
    EXPECT_EQ(bedrock["status"], "stopped");
    EXPECT_EQ(bedrock["edition"], "bedrock");
    EXPECT_EQ(bedrock["bedrockPort"], 19140);
    EXPECT_EQ(bedrock["packs"], nlohmann::json({"bepacks"}));
    EXPECT_EQ(bedrock["dir"], "/data/servers/abc");

    ServerConfig java = configOf("paper");
    java.crossplay = true;
    java.modpack.emplace();
    java.modpack->title = " Pack ";
    java.modpack->version = "1.0 ";
    const auto paper = Server(host, java).summary();
    EXPECT_EQ(paper["status"], "install_failed");
    EXPECT_EQ(paper["bedrockPort"], 19132);
    EXPECT_EQ(paper["canCrossplay"], true);
    EXPECT_EQ(paper["players"], nlohmann::json::array());
    EXPECT_EQ(paper["modpack"], "Pack  1.0");
    EXPECT_EQ(paper["typeName"], "Paper");
    EXPECT_EQ(Server(host, configOf("unknown-type")).summary()["typeName"], "");

    // Key order is fixed: 34 keys, from id first to modpack last.
    std::vector<std::string> keys;
    for (const auto& [k, v] : paper.items()) keys.push_back(k);
    EXPECT_EQ(keys.size(), 34u);
    EXPECT_EQ(keys.front(), "id");
    EXPECT_EQ(keys.back(), "modpack");
}

// The kept summary text is the summary itself after every kind of change.
TEST(Server, SummaryTextFollowsEveryChange) {
    FakeHost host("/data");
    ServerConfig config = configOf("paper");
    config.installed = true;
    Server s(host, config);
    // The changes run in this order and each must alter the text. The last one first resets the
    // status to stopped so that `claimInstall` has an effect.
    const std::pair<const char*, std::function<void()>> changes[] = {
        {"config", [&] { s.updateConfig([](ServerConfig& c) { c.maxRam = 3072; c.name = "이름 \"<바뀜>\""; }); }},
        {"status", [&] { s.setStatus(status::kStopping); }},
        {"last error", [&] { s.setLastError("실패"); }},
        {"progress", [&] { s.setProgress("받는 중", 0.5); }},
        {"busy", [&] { s.setBusyText("백업 중"); }},
        {"busy claim", [&] { (void)s.setBusy(""); }},
        {"install claim", [&] { s.setStatus(status::kStopped); (void)s.claimInstall(); }},
    };
    std::string before = s.summaryText();
    EXPECT_EQ(before, encodeJSON(s.summary()));
    for (const auto& [what, change] : changes) {
        change();
        const std::string after = s.summaryText();
        EXPECT_EQ(after, encodeJSON(s.summary())) << what;
        EXPECT_NE(after, before) << what;
        // A second read with nothing changed must return the same cached text.
        EXPECT_EQ(s.summaryText(), after) << what << ": asked twice without a change";
        before = after;
    }
}

}  // namespace
}  // namespace bv
