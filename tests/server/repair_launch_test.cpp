// A stored launch line that only checks Java and exits is fixed before a start.
#include "server/repair_launch.h"

#include <gtest/gtest.h>

#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using Strings = std::vector<std::string>;

// Joins with single spaces and no leading or trailing blank.
std::string joined(const Strings& args) {
    std::string out;
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

// One launch-repair case: a label, the run.sh content, the stored launch, the expected launch, and
// whether a console notice is expected.
struct RepairCase {
    const char* what;
    const char* runScript;  // nullptr: the folder has none
    Strings stored;
    Strings want;
    bool announced;
};

TEST(RepairLaunch, DropsTheJavaCheckSwitchOrTakesTheRunScript) {
    // The switch is matched regardless of case. When run.sh exists, only its @libraries argument
    // replaces the line.
    const RepairCase cases[] = {
        {"no run script: the switch goes", nullptr, {"@args.txt", "--onlyCheckJava"}, {"@args.txt"}, true},
        {"a run script without it replaces the line",
         "java @user_jvm_args.txt @libraries/x/unix_args.txt \"$@\"\n",
         {"@old.txt", "--ONLYCHECKJAVA"},
         {"@libraries/x/unix_args.txt"},
         true},
        {"a line without the switch stays", "java -jar other.jar\n", {"-jar", "server.jar"}, {"-jar", "server.jar"}, false},
    };
    for (const auto& c : cases) {
        // A fresh folder and host per case, so one case's run.sh never reaches the next.
        test::TempDir dir;
        test::TestServerHost host(dir.path());
        ServerConfig config;
        config.id = "f";
        config.dir = dir.path().string();
        config.launch = c.stored;
        auto server = std::make_shared<Server>(host, config);
        if (c.runScript) test::writeFile(dir / "run.sh", c.runScript);

        repairLaunch(*server);

        EXPECT_EQ(server->config().launch, c.want) << c.what;
        Strings said;
        // Console lines are flattened as kind|text.
        for (const auto& line : server->console().lines()) said.push_back(line.k + "|" + line.s);
        const Strings announcement = {"sys|서버 실행 명령을 고쳤습니다 (Java 확인만 하고 끝나던 문제): " + joined(c.want)};
        // An unchanged launch must leave the console empty.
        EXPECT_EQ(said, c.announced ? announcement : Strings{}) << c.what;
    }
}

}  // namespace
}  // namespace bv
