// Fuzz harness for reading Bedrock pack manifests.
//
// Every input goes through the lenient JSON cleaner and the manifest reader.
// Text that is already strict JSON must mean the same after cleaning; a
// manifest that is accepted must give a lower-case uuid of more than 7
// characters, a type the index knows (or none) and a folder name that stays
// one plain folder.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "bedrock/packs.h"
#include "tests/fuzz/fuzz_support.h"

using bv::fuzz::check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string cleaned = bv::looseJSON(bytes);
    check(cleaned.size() <= bytes.size(), "cleaning made the text longer");
    const auto strict = nlohmann::json::parse(bytes, nullptr, false);
    if (!strict.is_discarded() && !bytes.starts_with("\xEF\xBB\xBF"))
        check(nlohmann::json::parse(cleaned, nullptr, false) == strict, "cleaning changed strict JSON");

    bv::BedrockPack pack;
    auto unknown = bv::parseBEManifest(bytes, pack);
    if (!unknown) return 0;
    check(pack.uuid.size() > 7, "a uuid of 7 characters or fewer was accepted");
    check(pack.uuid.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyz-") == std::string::npos,
          "the uuid holds characters a folder name must not");
    check(pack.type.empty() || pack.type == "behavior" || pack.type == "resource", "an unknown pack type");
    const std::string folder = bv::bePackFolderName(pack);
    check(folder.size() <= 41 && folder.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-") ==
                                     std::string::npos,
          "the folder name is not one plain folder");
    check(pack.name.find('\n') == std::string::npos && pack.description.find('\n') == std::string::npos,
          "a line feed survived in the name or description");
    return 0;
}
