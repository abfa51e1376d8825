// The Java major version a game version needs.
#include "core/cache.h"
#include "core/version_compare.h"
#include "provision/versions_common.h"

namespace bv {

using namespace versions_detail;

namespace {

// Only long-term Java lines are installed, so a descriptor's number is
// rounded up to one of them.
int supportedLine(int major) {
    if (major <= 8) return 8;
    if (major <= 17) return 17;
    if (major <= 21) return 21;
    if (major <= 25) return 25;
    return major;
}

// Without a descriptor: what the game's history says.
int offlineJava(const std::string& gameVersion) {
    if (gameVersion.empty()) return 21;
    if (cmpVer(gameVersion, "26.0") >= 0) return 25;
    if (cmpVer(gameVersion, "1.17") < 0) return 8;
    if (cmpVer(gameVersion, "1.20.5") < 0) return 17;
    return 21;
}

}  // namespace

int javaForMC(const std::string& gameVersion) {
    if (!gameVersion.empty()) {
        auto descriptor = getMojangVersion(gameVersion);
        if (descriptor && descriptor->javaMajorVersion > 0) return supportedLine(descriptor->javaMajorVersion);
    }
    return offlineJava(gameVersion);
}

int javaForMCCached(const std::string& gameVersion) {
    auto major = cached<int>("javafor-" + gameVersion, 1h, [&gameVersion]() -> Result<int> { return javaForMC(gameVersion); });
    return *major;  // javaForMC always has an answer, so this never fails
}

}  // namespace bv
