// Fuzz harness for reading and writing manager.json. The input is the file's
// text; whatever parses as JSON is read into the registry records, saved as
// the program saves it, read back and saved again. The second save must be
// the first byte for byte, and the records read back must be the ones saved.
#include <cstdint>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "core/json_file.h"
#include "core/manager_config.h"
#include "core/text_file.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using bv::fuzz::check;

// Saves the records and reads the file back as the program does at start-up.
std::string save(const bv::ManagerConfig& config) {
    const fs::path path = bv::fuzz::workFolder() / "manager.json";
    check(bv::writeJSONFile(path, bv::toJSON(config)).has_value(), "manager.json could not be saved");
    auto bytes = bv::readWholeFile(path);
    check(bytes.has_value(), "the saved manager.json cannot be read");
    return *bytes;
}

bv::ManagerConfig load(const std::string& bytes) {
    const nlohmann::json doc = nlohmann::json::parse(bytes, nullptr, false);
    check(!doc.is_discarded(), "the saved manager.json is not JSON");
    return bv::managerConfigFromJSON(doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const nlohmann::json doc = nlohmann::json::parse(bv::fuzz::asText(data, size), nullptr, false);
    if (doc.is_discarded()) return 0;
    const bv::ManagerConfig first = bv::managerConfigFromJSON(doc);

    const std::string saved = save(first);
    const bv::ManagerConfig second = load(saved);
    check(second.servers.size() == first.servers.size(), "saving changed the number of servers");
    check(second.order == first.order, "saving changed the order");
    check(second.defaultPortDone == first.defaultPortDone && second.whitelistFixed == first.whitelistFixed,
          "saving changed a migration flag");
    for (std::size_t i = 0; i < first.servers.size(); ++i) {
        const bv::ServerConfig& a = first.servers[i];
        const bv::ServerConfig& b = second.servers[i];
        check(a.id == b.id && a.name == b.name && a.type == b.type && a.dir == b.dir && a.launch == b.launch,
              "saving changed a server's identity or launch");
        check(a.port == b.port && a.minRam == b.minRam && a.maxRam == b.maxRam && a.javaMajor == b.javaMajor,
              "saving changed a server's numbers");
        check(a.installed == b.installed && a.eula == b.eula && a.autoRestart == b.autoRestart &&
                  a.autoStart == b.autoStart && a.crossplay == b.crossplay,
              "saving changed a server's switches");
        check(a.modpack.has_value() == b.modpack.has_value(), "saving changed whether a server has a modpack");
    }
    check(save(second) == saved, "a second save differs from the first");
    return 0;
}
