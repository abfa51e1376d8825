#include "server/eula.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "app/local_time.h"
#include "app/paths.h"

namespace bv {

namespace {
constexpr const char* kEulaAddress = "https://aka.ms/MinecraftEULA";
}

Status ensureEula(const std::filesystem::path& folder) {
    const auto path = folder / "eula.txt";
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        if (in && text.str().find("eula=true") != std::string::npos) return {};
    }
    const std::string content = fmt::format(
        "#By changing the setting below to TRUE you are indicating your agreement to our EULA ({}).\n#{}\neula=true\n",
        kEulaAddress, eulaTimestamp());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) return fail(fmt::format("eula.txt를 쓸 수 없습니다 ({}). 폴더 권한을 확인해 주세요", pathText(path)));
    std::error_code ec;
    std::filesystem::permissions(path, std::filesystem::perms(0644), ec);
    return {};
}

}  // namespace bv
