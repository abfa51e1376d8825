#include "server/eula.h"

#include <fmt/format.h>

#include "app/local_time.h"
#include "app/paths.h"
#include "app/text_file.h"

namespace bv {

namespace {
constexpr const char* kEulaAddress = "https://aka.ms/MinecraftEULA";
}

Status ensureEula(const std::filesystem::path& folder) {
    const auto path = folder / "eula.txt";
    if (auto text = readWholeFile(path); text && text->find("eula=true") != std::string::npos) return {};
    const std::string content = fmt::format(
        "#By changing the setting below to TRUE you are indicating your agreement to our EULA ({}).\n#{}\neula=true\n",
        kEulaAddress, eulaTimestamp());
    if (!writeFileAtomic(path, content))
        return fail(fmt::format("eula.txt를 쓸 수 없습니다 ({}). 폴더 권한을 확인해 주세요", pathText(path)));
    return {};
}

}  // namespace bv
