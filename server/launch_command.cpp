// The command line of a Java server: heap, encodings, the optional G1 flag
// set, the user's JVM arguments, then the jar or the run script's launch
// arguments; and the Java that runs it.
#include "server/launch_command.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "core/text.h"
#include "server/server.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

// The G1 settings widely recommended for game servers.
constexpr const char* kKestrelFlags[] = {
    "-XX:+UseG1GC", "-XX:+ParallelRefProcEnabled", "-XX:MaxGCPauseMillis=200", "-XX:+UnlockExperimentalVMOptions",
    "-XX:+DisableExplicitGC", "-XX:+AlwaysPreTouch", "-XX:G1NewSizePercent=30", "-XX:G1MaxNewSizePercent=40",
    "-XX:G1HeapRegionSize=8M", "-XX:G1ReservePercent=20", "-XX:G1HeapWastePercent=5",
    "-XX:G1MixedGCCountTarget=4", "-XX:InitiatingHeapOccupancyPercent=15",
    "-XX:G1MixedGCLiveThresholdPercent=90", "-XX:G1RSetUpdatingPauseTimePercent=5", "-XX:SurvivorRatio=32",
    "-XX:+PerfDisableSharedMem", "-XX:MaxTenuringThreshold=1",
    "-Dusing.kestrels.flags=https://docs.papermc.io/paper/aikars-flags", "-Dkestrels.new.flags=true",
};

// Whole gibibytes print without a decimal and the rest with one: 2048 gives "2GB", 1536 gives
// "1.5GB", and 3000 gives 3000 / 1024 = 2.93, shown as "2.9GB".
std::string gbText(int mib) {
    if (mib % 1024 == 0) return fmt::format("{}GB", mib / 1024);
    return fmt::format("{:.1f}GB", mib / 1024.0);
}

}  // namespace

// Worked cases: maxRam 0 or 300 falls under 512 and becomes 2048; maxRam 4096 with minRam 0 gives
// {4096, 4096}; maxRam 4096 with minRam 8192 also gives {4096, 4096}, because a minimum above the
// maximum is replaced by the maximum.
Heap heapOf(const ServerConfig& c) {
    const int max = c.maxRam < 512 ? 2048 : c.maxRam;
    const int min = (c.minRam <= 0 || c.minRam > max) ? max : c.minRam;
    return {min, max};
}

// One figure when the minimum is unset or equals the maximum, otherwise a range: (1024, 4096)
// gives "1GB~4GB" and (4096, 4096) gives "4GB".
std::string ramLabel(int min, int max) {
    if (min <= 0 || min == max) return gbText(max);
    return gbText(min) + "~" + gbText(max);
}

// Drops the variables the JVM reads extra options from, so that only the arguments built in
// buildArgs reach it. Names are compared in lower case. The name is the part before '='; an entry
// with no '=' is compared whole, because find returns npos and substr then takes the entire
// string.
platform::Environment javaEnv() {
    platform::Environment env = platform::currentEnvironment();
    std::erase_if(env, [](const std::string& entry) {
        const std::string name = lowerAscii(entry.substr(0, entry.find('=')));
        return name == "_java_options" || name == "java_tool_options" || name == "jdk_java_options";
    });
    return env;
}

// JVM options must come before "-jar" or the launch arguments, because everything after those goes
// to the server program. The user's JVM arguments follow the fixed flags, so an option the user
// repeats appears later on the line.
std::vector<std::string> Server::buildArgs() const {
    const ServerConfig c = config();
    const Heap heap = heapOf(c);
    std::vector<std::string> args = {fmt::format("-Xms{}M", heap.min), fmt::format("-Xmx{}M", heap.max),
                                     "-Dfile.encoding=UTF-8", "-Dstdout.encoding=UTF-8", "-Dstderr.encoding=UTF-8",
                                     "-Dsun.stdout.encoding=UTF-8", "-Dsun.stderr.encoding=UTF-8"};
    if (c.kestrelFlags) args.insert(args.end(), std::begin(kKestrelFlags), std::end(kKestrelFlags));
    for (auto& a : splitArgs(c.jvmArgs)) args.push_back(std::move(a));
    // An empty launch list means a plain server.jar in the working folder. Otherwise the stored
    // launch arguments stand in for "-jar server.jar".
    if (c.launch.empty()) {
        args.push_back("-jar");
        args.push_back("server.jar");
    } else {
        args.insert(args.end(), c.launch.begin(), c.launch.end());
    }
    // Appended in both cases, as the last argument, so it always reaches the server program rather
    // than the JVM.
    args.push_back("nogui");
    return args;
}

// A configured path wins. It is accepted if it exists, or if it is the bare name "java" in any
// letter case, which gets no file check. An error from exists counts as not found.
Result<fs::path> Server::javaPath(std::stop_token cancel) {
    const ServerConfig c = config();
    if (!c.javaPath.empty()) {
        std::error_code ec;
        if (fs::exists(toPath(c.javaPath), ec) || lowerAscii(c.javaPath) == "java") return toPath(c.javaPath);
        return fail(fmt::format("지정한 Java 경로를 찾을 수 없습니다: {}", c.javaPath));
    }
    // A major version of 0 means unset. It is filled in from the recommendation for the game
    // version and stored in the config, so later calls skip that lookup.
    int major = c.javaMajor;
    if (major == 0) {
        major = host_.recommendedJava(c.mcVersion);
        updateConfig([major](ServerConfig& cfg) { cfg.javaMajor = major; });
    }
    return host_.javaRuntime(*this, major, cancel);
}

}  // namespace bv
