/*
 * Checks how a server turns its config into a Java command line, where it finds the Java program
 * to run, how a RAM range is labelled and which environment variables reach Java. Each test builds
 * a Server over a test host and starts no process, so only argument building, runtime lookup and
 * the free functions ramLabel and javaEnv run.
 */
#include <gtest/gtest.h>

#include "core/hub.h"
#include "server/server.h"
#include "tests/fakes/temp_dir.h"
#include "tests/fakes/test_server_host.h"

namespace bv {
namespace {

using NoHost = test::TestServerHost;

// Builds the arguments for a config that differs only in the given fields; an empty launch means
// the default jar launch, which is checked at the end of OrderOfTheWholeLine.
std::vector<std::string> argsFor(int minRam, int maxRam, std::string jvmArgs = "", bool kestrel = false,
                                 std::vector<std::string> launch = {}) {
    NoHost host;
    ServerConfig c;
    c.id = "x";
    c.minRam = minRam;
    c.maxRam = maxRam;
    c.jvmArgs = std::move(jvmArgs);
    c.kestrelFlags = kestrel;
    c.launch = std::move(launch);
    return Server(host, c).buildArgs();
}

TEST(BuildArgs, HeapSizes) {
    struct Case { int min, max; const char* xms; const char* xmx; };
    // Each row gives min, max, then the expected first two arguments: a min of 0 takes the max, a
    // max of 300 is replaced by 2048, and a min of 8192 above a max of 4096 is pulled down to
    // 4096.
    const Case cases[] = {{0, 4096, "-Xms4096M", "-Xmx4096M"},
                          {0, 300, "-Xms2048M", "-Xmx2048M"},
                          {1024, 4096, "-Xms1024M", "-Xmx4096M"},
                          {8192, 4096, "-Xms4096M", "-Xmx4096M"}};
    for (const auto& c : cases) {
        const auto args = argsFor(c.min, c.max);
        EXPECT_EQ(args[0], c.xms) << c.min << "/" << c.max;
        EXPECT_EQ(args[1], c.xmx) << c.min << "/" << c.max;
    }
}

TEST(BuildArgs, OrderOfTheWholeLine) {
    const auto args = argsFor(1024, 2048, R"(-Dx=1 "-Dpath=C:\My Server\x" )", true, {"-jar", "paper.jar"});
    // That is 32 arguments: 2 heap sizes, 5 fixed properties from index 2, 20 tuning flags from
    // index 7, 2 user JVM arguments at 27 and 28, 2 launch words at 29 and 30, and nogui last. The
    // last two tuning flags, 25 and 26, are the kestrelFlags markers.
    ASSERT_EQ(args.size(), 2u + 5u + 20u + 2u + 2u + 1u);
    EXPECT_EQ(args[2], "-Dfile.encoding=UTF-8");
    EXPECT_EQ(args[7], "-XX:+UseG1GC");
    EXPECT_TRUE(args[25].starts_with("-Dusing.kestrels.flags=https://"));
    EXPECT_EQ(args[26], "-Dkestrels.new.flags=true");
    EXPECT_EQ(args[27], "-Dx=1");
    // The quoted argument stays one argument with its space and loses its quotes, and the trailing
    // space adds no empty argument.
    EXPECT_EQ(args[28], "-Dpath=C:\\My Server\\x");
    EXPECT_EQ(args[29], "-jar");
    EXPECT_EQ(args[30], "paper.jar");
    EXPECT_EQ(args.back(), "nogui");
    const auto plain = argsFor(0, 1024);
    // With no launch words, the line ends with -jar server.jar before nogui.
    EXPECT_EQ(std::vector<std::string>(plain.end() - 3, plain.end()),
              (std::vector<std::string>{"-jar", "server.jar", "nogui"}));
}

// Records what a start asks of its host for the Java to run.
class RuntimeHost : public test::TestServerHost {
public:
    // Always recommends 17 and records which game version was asked about, so a test can see
    // whether the recommendation was used.
    int recommendedJava(const std::string& mcVersion) override {
        askedFor.push_back(mcVersion);
        return 17;
    }
    // Returns a made-up path built from the major, so 21 gives /runtimes/java-21/bin/java, and
    // records each major requested.
    Result<std::filesystem::path> javaRuntime(Server&, int major, std::stop_token) override {
        majors.push_back(major);
        return std::filesystem::path("/runtimes/java-" + std::to_string(major) + "/bin/java");
    }
    std::vector<std::string> askedFor;
    std::vector<int> majors;
};

TEST(JavaPath, ACustomPathOrTheManagedRuntimeOfTheRecordedOrRecommendedMajor) {
    test::TempDir dir;
    test::writeFile(dir / "my-java", "");
    const std::string custom = (dir / "my-java").string();
    struct Case {
        std::string javaPath;
        int javaMajor;
        std::string want;  // the path, or the error
        std::vector<std::string> askedFor;
        std::vector<int> majors;
        int storedMajor;
    };
    // A bare name or an existing file is used as given without asking the host, and a missing path
    // gives an error. An empty path uses the recorded major 21. With major 0 it asks for the
    // recommendation for 1.20.1, gets 17 and stores 17 in the config.
    const Case cases[] = {
        {"java", 0, "java", {}, {}, 0},
        {custom, 0, custom, {}, {}, 0},
        {"/nowhere/java", 0, "지정한 Java 경로를 찾을 수 없습니다: /nowhere/java", {}, {}, 0},
        {"", 21, "/runtimes/java-21/bin/java", {}, {21}, 21},
        {"", 0, "/runtimes/java-17/bin/java", {"1.20.1"}, {17}, 17},
    };
    for (const auto& c : cases) {
        RuntimeHost host;
        ServerConfig config;
        config.id = "j";
        config.mcVersion = "1.20.1";
        config.javaPath = c.javaPath;
        config.javaMajor = c.javaMajor;
        Server server(host, config);
        const auto java = server.javaPath();
        // Compares either the path or the error text against the same want column.
        EXPECT_EQ(java ? java->string() : java.error().message(), c.want) << c.javaPath;
        EXPECT_EQ(host.askedFor, c.askedFor) << c.javaPath;
        EXPECT_EQ(host.majors, c.majors) << c.javaPath;
        EXPECT_EQ(server.config().javaMajor, c.storedMajor) << c.javaPath;
    }
}

TEST(RamLabel, GigabyteTexts) {
    // With no minimum, 6144 MiB shows only the max as 6GB; equal ends show one value, 1536/1024 =
    // 1.5GB; different ends show a range.
    EXPECT_EQ(ramLabel(0, 6144), "6GB");
    EXPECT_EQ(ramLabel(1536, 1536), "1.5GB");
    EXPECT_EQ(ramLabel(1024, 4096), "1GB~4GB");
}

TEST(JavaEnv, DropsOptionVariablesWhateverTheirCase) {
    // The lower-case name checks that option variables are matched whatever their case, while an
    // unrelated variable must survive.
    setenv("JAVA_TOOL_OPTIONS", "-Xmx1m", 1);
    setenv("_java_options", "-Xmx1m", 1);
    setenv("BV_KEEP_ME", "1", 1);
    const auto env = javaEnv();
    for (const auto& entry : env) {
        EXPECT_FALSE(entry.starts_with("JAVA_TOOL_OPTIONS=")) << entry;
        EXPECT_FALSE(entry.starts_with("_java_options=")) << entry;
    }
    EXPECT_NE(std::find(env.begin(), env.end(), "BV_KEEP_ME=1"), env.end());
    unsetenv("JAVA_TOOL_OPTIONS");
    unsetenv("_java_options");
}

}  // namespace
}  // namespace bv
