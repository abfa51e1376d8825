// Fuzz harness for reading a plugin or mod jar's own name and version.
//
// Every input is read as a whole jar (libzip, then the YAML, JSON and TOML
// readers of the entries inside) and as the text of a plugin.yml. Whatever
// the bytes, the answer is valid UTF-8 and never a build placeholder.
#include <cstdint>
#include <string>
#include <string_view>

#include "content/jar_metadata.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using bv::fuzz::check;

void checkMeta(const bv::JarMeta& meta) {
    check(bv::fuzz::isValidUtf8(meta.name), "name is not valid UTF-8");
    check(bv::fuzz::isValidUtf8(meta.version), "version is not valid UTF-8");
    check(meta.version.find("${") == std::string::npos, "version is a build placeholder");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto jar = bv::fuzz::workFolder() / "input.jar";
    bv::fuzz::writeBytes(jar, bytes);
    checkMeta(bv::readJarMeta(jar));
    checkMeta(bv::yamlNV(bytes));
    return 0;
}
