// Fuzz harness for reading a modpack: the bytes as a .mrpack archive (libzip,
// then the JSON index inside), and what is read checked the way creation
// and installation use it.
#include <cstdint>
#include <string_view>

#include "core/text.h"
#include "provision/modpack.h"
#include "tests/fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto pack = bv::fuzz::workFolder() / "input.mrpack";
    bv::fuzz::writeBytes(pack, std::string_view(reinterpret_cast<const char*>(data), size));
    const auto index = bv::readMrpack(pack);
    if (!index) {
        bv::fuzz::check(!index.error().message().empty(), "a refusal without a reason");
        return 0;
    }
    bv::fuzz::check(index->game.empty() || index->game == "minecraft", "a pack of another game was read");
    if (const auto kind = bv::mrpackServerType(*index)) {
        bv::fuzz::check(kind->type == "fabric" || kind->type == "forge" || kind->type == "neoforge",
                        "a server type no installation knows");
        bv::fuzz::check(!kind->mcVersion.empty(), "no game version");
    }
    for (const auto& file : index->files) {
        (void)bv::skipOverride(file.path);
        if (const auto url = bv::mrpackDownloadURL(file))
            bv::fuzz::check(bv::lowerAscii(url->substr(0, 8)) == "https://", "a URL without https passed");
    }
    return 0;
}
