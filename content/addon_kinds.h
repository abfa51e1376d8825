// The kinds of add-on a request may name ("plugins", "mods", "datapacks",
// "resourcepack") and the folder each lives in.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

class Server;
namespace fs = std::filesystem;

// "플러그인", "모드", "데이터팩", "리소스팩"; an unknown kind as it is.
std::string kindLabel(std::string_view kind);

// The folder of this kind in the server, or "이 서버는 <label>를 지원하지
// 않습니다" when the server's type does not take it.
Result<fs::path> addonDir(const Server& server, std::string_view kind);

}  // namespace bv
