// Managed Java runtimes: one folder per major version below
// <data>/runtime, downloaded from the Adoptium API (Eclipse Temurin) the
// first time a server needs one, listed for the Java dialog and found again
// by their launcher. A runtime exists exactly when its folder holds a
// findable launcher; there is no other record of it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

namespace fs = std::filesystem;

// <base>/runtime/java-<major>: the runtime servers run on (a JRE image, or a
// JDK image when no JRE was offered).
fs::path javaDir(const fs::path& base, int major);
// <base>/runtime/jdk-<major>: a development kit for the Spigot build tool.
fs::path jdkDir(const fs::path& base, int major);

// The first launcher ("java", "java.exe" on Windows) in a folder named "bin"
// at most three folder levels below `folder`, in walk order; empty when there
// is none. Packages often keep the runtime below a top folder of their own.
fs::path findJavaExe(const fs::path& folder);
// Whether the compiler lies beside this launcher (the runtime is a JDK).
bool hasJavac(const fs::path& javaExe);

// One managed runtime as the front-end shows it.
struct JavaRuntime {
    int major = 0;
    fs::path path;     // its launcher
    int64_t size = 0;  // bytes of all files in its folder
};
// {major, path, size}
nlohmann::ordered_json toJSON(const JavaRuntime& runtime);
nlohmann::ordered_json toJSON(const std::vector<JavaRuntime>& runtimes);

// Every runtime/java-<integer> folder that holds a launcher, highest major
// first; empty when there is no runtime folder.
std::vector<JavaRuntime> installedJava(const fs::path& base);
// Every folder in runtime/ whose name begins with "jdk-".
std::vector<fs::path> jdkDirs(const fs::path& base);

// A requested major version rounded up to a long-term-support line:
// <= 0 → 21, 1-8 → 8, 9-17 → 17, 18-21 → 21, 22-25 → 25, above stays.
int supportedJavaMajor(int major);

// The process-wide lock for one runtime ("jre" or "jdk", and the major), so
// that concurrent requests for it wait for one download. Never destroyed.
std::mutex& runtimeLock(std::string_view kind, int major);

// The caller's progress setter: a text and a fraction from 0 to 1; an empty
// text with -1 clears it.
using ProgressSetter = std::function<void(std::string text, double fraction)>;
// One system line for the server's console.
using ConsoleLog = std::function<void(std::string line)>;

// The launcher of a runtime for `major` (rounded as above), downloading and
// unpacking it first when it is missing. With `wantJdk` the answer is a JDK
// (jdk-<major>, or java-<major> when that one has a compiler). The download
// goes to <base>/cache, the extraction to a ".tmp" sibling that replaces the
// runtime folder only when complete. Blocks for the whole download unless
// `cancel` asks it to stop; either callback may be empty.
Result<fs::path> ensureRuntime(const fs::path& base, int major, bool wantJdk, const ProgressSetter& progress,
                               const ConsoleLog& log, std::stop_token cancel = {});

}  // namespace bv
