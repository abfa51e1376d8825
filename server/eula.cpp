#include "server/eula.h"

#include <fmt/format.h>

#include "core/local_time.h"
#include "core/paths.h"
#include "core/text.h"
#include "core/text_file.h"
#include "server/properties.h"

namespace bv {

namespace {
constexpr const char* kEulaAddress = "https://aka.ms/MinecraftEULA";

// The game reads the file as Java properties, where a later entry replaces an
// earlier one: a commented-out line or another key that merely contains
// "eula=true" accepts nothing.
bool eulaAccepted(const std::filesystem::path& path) {
    auto props = readProperties(path);
    if (!props) return false;
    std::string value;
    for (const auto& line : props->lines)
        if (line.isKV && line.key == "eula") value = line.value;
    return lowerAscii(value) == "true";
}

}  // namespace

Status ensureEula(const std::filesystem::path& folder) {
    const auto path = folder / "eula.txt";
    if (eulaAccepted(path)) return {};
    const std::string content = fmt::format(
        "#By changing the setting below to TRUE you are indicating your agreement to our EULA ({}).\n#{}\neula=true\n",
        kEulaAddress, eulaTimestamp());
    if (!writeFileAtomic(path, content))
        return fail(fmt::format("eula.txt를 쓸 수 없습니다 ({}). 폴더 권한을 확인해 주세요", pathText(path)));
    return {};
}

}  // namespace bv
