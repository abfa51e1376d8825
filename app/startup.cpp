/*
 * Reads the command line into Options and decides where the data lives. parseOptions walks the
 * leading options. programDir finds the executable's folder. writable proves a folder works by
 * making and removing a probe file. resolveBase then picks a folder: the -data flag first, then
 * the program folder, then a folder under home, with a warning text whenever it falls back.
 */
#include "app/startup.h"
#include "core/text.h"

#include <algorithm>
#include <fstream>

#include "core/paths.h"
#include "core/random.h"
#include "platform/platform.h"

namespace bv {

namespace {

// "-data", "--data", "-data=x": the option name and an inline value if any.
std::pair<std::string, std::optional<std::string>> splitOption(const std::string& arg) {
    // One or two leading dashes are stripped. "---x" keeps a dash in its name and is later refused
    // as unknown.
    std::string body = arg.substr(arg.starts_with("--") ? 2 : 1);
    const auto eq = body.find('=');
    // The split is at the first '='. So "-data=a=b" gives the value "a=b", and "-data=" gives an
    // empty value that still counts as present.
    if (eq == std::string::npos) return {body, std::nullopt};
    return {body.substr(0, eq), body.substr(eq + 1)};
}

}  // namespace

std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error) {
    Options out;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // Parsing ends at "--" or at the first argument that is not an option. A lone "-" counts
        // as a non-option, and nothing after it is looked at.
        if (arg == "--" ) break;
        if (arg.size() < 2 || arg[0] != '-') break;
        auto [name, value] = splitOption(arg);
        if (name == "data") {
            if (!value && i + 1 >= args.size()) {
                error = "-data 옵션에는 폴더 경로가 필요합니다";
                return std::nullopt;
            }
            // The value is either inline or the next argument. The next argument is taken even if
            // it starts with a dash, so "-data -browser" sets the folder to "-browser".
            out.data = value ? *value : args[++i];
        } else if (name == "browser") {
            // A bare -browser turns it on, and so does any inline value other than "false" or "0";
            // "-browser=no" turns it on.
            out.browser = !value || (*value != "false" && *value != "0");
        } else if (name == "h" || name == "help") {
            out.help = true;
        } else {
            error = "알 수 없는 옵션입니다: " + arg;
            return std::nullopt;
        }
    }
    return out;
}

std::string optionsHelp() {
    return "  -data <폴더>\n        데이터 폴더 경로\n  -browser\n        프로그램 창 대신 기본 브라우저로 열기\n";
}

fs::path programDir() {
    auto self = platform::ownProgramPath();
    if (!self) return {};
    std::error_code ec;
    fs::path resolved = fs::canonical(*self, ec);
    // If links cannot be resolved, the unresolved path's folder is used.
    return (ec ? *self : resolved).parent_path();
}

bool writable(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return false;
    const fs::path probe = folder / (".write-test-" + randomHex(6));
    // The stream is closed at the end of its own block, before the remove. A remove error also
    // fails the check, so a folder where files can be made but not deleted counts as not writable.
    bool made;
    {
        std::ofstream out(probe, std::ios::binary);
        made = static_cast<bool>(out);
    }
    fs::remove(probe, ec);
    return made && !ec;
}

BaseChoice resolveBase(const BaseInputs& in) {
    // An explicit flag always wins; a relative one is made absolute against the current directory.
    if (!in.flag.empty()) return {fs::absolute(toPath(in.flag)).lexically_normal(), ""};
    const fs::path fallback = in.homeDir / kDataFolderName;
    std::error_code ec;
    // A manager.json beside the program makes the program folder itself the data folder, with no
    // warning.
    if (!in.programDir.empty() && fs::is_regular_file(in.programDir / "manager.json", ec)) return {in.programDir, ""};
    // Comparing lowercased text, a program folder that starts with the temp folder's path is sent
    // to the home fallback with a warning.
    const std::string temp = lowerAscii(pathText(in.tempDir.lexically_normal()));
    if (!temp.empty() && lowerAscii(pathText(in.programDir)).starts_with(temp))
        return {fallback, "압축 파일 안에서 바로 실행한 것 같습니다. 데이터는 " + pathText(fallback) +
                              " 에 저장됩니다. 압축을 푼 뒤 실행하는 것을 권장합니다."};
    // Otherwise the data folder beside the program is used if it can be created and written;
    // failing that, the home fallback is used with a warning.
    if (!in.programDir.empty() && writable(in.programDir / kDataFolderName))
        return {in.programDir / kDataFolderName, ""};
    return {fallback, "프로그램 폴더에 쓸 수 없어 데이터를 " + pathText(fallback) + " 에 저장합니다."};
}

BaseChoice resolveBase(const std::string& flag) {
    // With no home folder known, the current directory takes the place of home.
    return resolveBase(BaseInputs{flag, programDir(), platform::tempFolder(),
                                  platform::homeFolder().value_or(fs::current_path())});
}

}  // namespace bv
