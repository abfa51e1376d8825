// How an existing server folder is launched: its run script or its jar.
#include "server/run_script.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "core/paths.h"
#include "core/text.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

// This system's own script comes first; the other is the fallback for folders
// brought over from the other system. Forge names its argument file after the
// system, so the other script's file is read as this system's own.

std::string_view trimQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    // Every leading and trailing quote is removed, not just one pair.
    return text;
}

bool isComment(const std::string& lowered) {
    // "@rem" is the batch comment with its echo suppressed.
    for (std::string_view prefix : {"rem", "@rem", "#", "::"})
        if (lowered.starts_with(prefix)) return true;
    // A line mentioning the switch is skipped as if it were a comment, so a later launch line in
    // the same script is used instead.
    return lowered.find("--onlycheckjava") != std::string::npos;
}

// Example: "C:\jdk\bin\java.exe" matches on its base name; "%JAVA%", "$JAVA" and "${JAVA}" match
// as variables, since the text is lowercased first.
bool isJava(std::string_view arg) {
    const std::string a = lowerAscii(trimQuotes(arg));
    const auto slash = a.find_last_of("/\\");
    const std::string base = slash == std::string::npos ? a : a.substr(slash + 1);
    return base == "java" || base == "java.exe" || a.find("%java%") != std::string::npos || a == "$java" ||
           a == "${java}";
}

bool isDropped(std::string_view arg) {
    const std::string a = lowerAscii(arg);
    // Also drops the script's pass-through of its own arguments ("%*", "$@").
    return a == "@user_jvm_args.txt" || a == "%*" || a == "$@" || a == "nogui" || a == "--nogui";
}

std::vector<std::string> launchOfLine(std::string_view line) {
    const std::vector<std::string> args = splitArgs(line);
    // Everything before the first java token is ignored.
    const auto java = std::find_if(args.begin(), args.end(), [](const std::string& a) { return isJava(a); });
    // An empty result means "not a launch line", which launchOfScript uses to try the next line.
    if (java == args.end()) return {};
    std::vector<std::string> out;
    for (auto it = java + 1; it != args.end(); ++it) {
        if (isDropped(*it)) continue;
        std::string arg = *it;
        const std::string_view foreign = platform::foreignArgsFileName(), own = platform::ownArgsFileName();
        // The search resumes after the inserted name, so a name that contains the foreign one is
        // not replaced twice.
        for (auto at = arg.find(foreign); at != std::string::npos; at = arg.find(foreign, at + own.size()))
            arg.replace(at, foreign.size(), own);
        out.push_back(std::move(arg));
    }
    return out;
}

std::vector<std::string> launchOfScript(const fs::path& script) {
    std::ifstream in(script, std::ios::binary);
    // An unreadable script reads as having no launch line.
    if (!in) return {};
    std::stringstream text;
    text << in.rdbuf();
    std::string line;
    while (std::getline(text, line, '\n')) {
        const std::string_view trimmed = trimSpace(line);
        if (trimmed.empty() || isComment(lowerAscii(trimmed))) continue;
        // The first non-blank, non-comment line that runs java wins.
        if (auto launch = launchOfLine(trimmed); !launch.empty()) return launch;
    }
    return {};
}

constexpr std::array<std::string_view, 8> kServerWords = {"server", "paper",    "purpur", "spigot",
                                                          "fabric", "forge", "arclight", "mohist"};
// 2^40 bytes, so one matched word outweighs the size of any file smaller than that; each word adds
// once. Example: "paper-server.jar" scores its size plus 2 * 2^40.
constexpr std::uint64_t kWordWeight = std::uint64_t{1} << 40;

std::uint64_t jarScore(const std::string& lowered, std::uint64_t size) {
    std::uint64_t score = size;
    for (std::string_view word : kServerWords)
        if (lowered.find(word) != std::string::npos) score += kWordWeight;
    return score;
}

}  // namespace

Result<std::vector<std::string>> parseRunScript(const fs::path& folder) {
    for (std::string_view name : platform::runScriptNames())
        if (auto launch = launchOfScript(folder / toPath(name)); !launch.empty()) return launch;
    return fail("실행 스크립트 없음");
}

std::string guessServerJar(const fs::path& folder) {
    std::vector<std::pair<std::string, std::uint64_t>> jars;
    std::error_code ec;
    // A directory error ends the scan with the jars found so far; a folder that cannot be opened
    // yields "".
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code fileEc;
        if (!it->is_regular_file(fileEc)) continue;
        const std::string name = pathText(it->path().filename());
        const std::string lowered = lowerAscii(name);
        // The extension check is case-insensitive, and installer jars are never chosen.
        if (!lowered.ends_with(".jar") || lowered.find("installer") != std::string::npos) continue;
        const auto size = it->file_size(fileEc);
        jars.emplace_back(name, fileEc ? 0 : size);
    }
    // Sorted by name so that, since only a strictly higher score replaces the best, ties go to the
    // alphabetically first name regardless of directory order.
    std::sort(jars.begin(), jars.end());
    std::string best;
    std::uint64_t bestScore = 0;
    for (const auto& [name, size] : jars) {
        const std::uint64_t score = jarScore(lowerAscii(name), size);
        // bestScore starts at 0, so a lone zero-byte jar with no server word is never chosen and
        // "" is returned.
        if (score > bestScore) {
            best = name;
            bestScore = score;
        }
    }
    return best;
}

}  // namespace bv
