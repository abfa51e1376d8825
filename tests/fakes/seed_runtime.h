// The machine's JDK stands in for a downloaded Java runtime, so that tests
// can start game servers without the runtime download.
#pragma once

#include <filesystem>
#include <string>

namespace bv::test {

// Links <data>/runtime/java-<major> to the JDK behind /usr/bin/java.
inline void seedRuntime(const std::filesystem::path& data, int major) {
    namespace fs = std::filesystem;
    const fs::path java = fs::canonical("/usr/bin/java");
    fs::create_directories(data / "runtime");
    fs::create_directory_symlink(java.parent_path().parent_path(), data / "runtime" / ("java-" + std::to_string(major)));
}

}  // namespace bv::test
