/*
 * Brings a world in from an unpacked archive, a received folder or a local single-player save, and
 * places it under worldsRoot. findWorldRoot searches breadth first for the shallowest level.dat,
 * and the world's edition is checked against the server's. A free folder name comes from
 * uniqueWorldName, and moveInto renames or copies the world into place. Single-player saves are
 * listed from the game's saves folder, and importSave copies one in while holding the busy label
 * and reporting progress.
 */
#include "content/world_import.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "content/bedrock_level.h"
#include "core/archive.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/platform.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr const char* kJavaOnBedrock = "이 월드는 자바 에디션 월드라서 베드락 서버에서 쓸 수 없습니다";
constexpr const char* kBedrockOnJava =
    "이 월드는 베드락 에디션 월드라서 자바 서버에서 쓸 수 없습니다. 베드락 서버를 만들어 넣어 주세요";

Error fileError(std::string_view what, const fs::path& path, const std::error_code& ec) {
    return Error(fmt::format("{} ({}: {}). 디스크에 빈 공간이 있는지, 폴더에 쓸 수 있는지 확인해 주세요", what,
                             pathText(path), ec.message()))
        .tag(LocalFailure{});
}

// The folder holding the shallowest level.dat below `dir` (macOS metadata
// left out); on a tie the first in lexical order.
std::optional<fs::path> findWorldRoot(const fs::path& dir) {
    std::optional<fs::path> best;
    size_t bestDepth = 0;
    std::vector<fs::path> level{dir};
    // Breadth first, each level in lexical order: the first hit is the answer.
    while (!level.empty() && !best) {
        std::vector<fs::path> next;
        for (const auto& folder : level) {
            std::error_code ec;
            if (fs::is_regular_file(folder / "level.dat", ec)) {
                best = folder;
                break;
            }
            std::vector<fs::path> children;
            // An error while listing a folder just ends that folder's listing. Symlinked folders
            // are not followed, and __MACOSX folders are skipped.
            for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
                std::error_code typeEc;
                if (it->is_directory(typeEc) && !it->is_symlink(typeEc) && it->path().filename() != "__MACOSX")
                    children.push_back(it->path());
            }
            std::sort(children.begin(), children.end());
            next.insert(next.end(), children.begin(), children.end());
        }
        level = std::move(next);
        ++bestDepth;
    }
    return best;
}

// What the unpacked world's folders say about its edition: Java's region
// folders outrank a Bedrock database.
std::string archiveEdition(const fs::path& world) {
    std::error_code ec;
    // Any one of the three Java folders decides "java" before db is looked at. When neither kind
    // is found the result is empty, which checkEdition lets through.
    for (const char* java : {"region", "dimensions", "DIM-1"})
        if (fs::is_directory(world / java, ec)) return "java";
    if (fs::is_directory(world / "db", ec)) return "bedrock";
    return {};
}

// Only a known edition that clashes with the server is refused; an empty or unknown edition
// passes.
Status checkEdition(const Server& server, const std::string& edition) {
    if (edition == "java" && server.isBedrock()) return fail(kJavaOnBedrock);
    if (edition == "bedrock" && !server.isBedrock()) return fail(kBedrockOnJava);
    return {};
}

std::string stripSuffix(std::string name, std::string_view suffix) {
    // The suffix must be given in lower case, since only the name's tail is lowered before
    // comparing: "Castle.MCWORLD" loses ".mcworld" and becomes "Castle".
    if (name.size() >= suffix.size() && lowerAscii(name.substr(name.size() - suffix.size())) == suffix)
        name.resize(name.size() - suffix.size());
    return name;
}

std::string bedrockTextName(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    // Reads at most 512 bytes and drops a UTF-8 byte order mark. The result is empty when the file
    // is missing or cleanWorldName rejects the text.
    std::string text(512, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
    auto cleaned = cleanWorldName(text);
    return cleaned ? *cleaned : std::string();
}

Status makeRoot(const Server& server) {
    std::error_code ec;
    fs::create_directories(worldsRoot(server), ec);
    if (ec) return fail(fileError("월드 폴더를 만들지 못했습니다", worldsRoot(server), ec));
    return {};
}

// Renames `from` to `to`, copying when they lie on different volumes; a
// failed copy leaves no target behind.
Status moveInto(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    // If the rename fails for any reason, the folder is copied instead. Either way the source is
    // left in place for the caller to remove.
    fs::rename(from, to, ec);
    if (!ec) return {};
    if (auto copied = copyDir(from, to); !copied) {
        std::error_code ignored;
        platform::removeAll(to, ignored);
        return copied;
    }
    return {};
}

bool plainFileName(std::string_view name) {
    // Empty names, dot names, names with surrounding spaces, separators and characters Windows
    // forbids are all rejected, so the name stays a single entry inside the saves folder.
    if (name.empty() || name == "." || name == ".." || trimSpace(name) != name) return false;
    return name.find_first_of("<>:\"/\\|?*\r\n\t") == std::string_view::npos;
}


}  // namespace

fs::path savesDir() { return platform::gameSavesFolder(); }

std::vector<WorldInfo> listSaves() {
    std::vector<WorldInfo> saves;
    const fs::path dir = savesDir();
    if (dir.empty()) return saves;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::error_code typeEc;
        if (!it->is_directory(typeEc) || !fs::exists(it->path() / "level.dat", typeEc)) continue;
        WorldInfo info = worldInfoFromDir(it->path(), false);
        // dirSize walks each save, so listing takes longer the larger the saves are.
        info.size = dirSize(it->path());
        saves.push_back(std::move(info));
    }
    // Sorted by lastPlayed, largest first.
    std::sort(saves.begin(), saves.end(), [](const auto& a, const auto& b) { return a.lastPlayed > b.lastPlayed; });
    return saves;
}

Result<fs::path> savePath(std::string_view name) {
    if (!plainFileName(name)) return fail("잘못된 월드 이름");
    const fs::path dir = savesDir();
    std::error_code ec;
    // Only a folder that actually holds level.dat counts as a save.
    if (dir.empty() || !fs::exists(dir / toPath(name) / "level.dat", ec))
        return fail(Error("싱글플레이 월드를 찾을 수 없습니다").tag(NotFound{}));
    return dir / toPath(name);
}

Result<std::string> importWorldZip(Server& server, const fs::path& zip, std::string_view fallbackName,
                                   const fs::path& scratch) {
    // The scratch folder is removed on every return, success included. After a successful rename
    // the world is no longer inside it; after a copy, the unpacked original goes with it.
    struct Cleanup {
        fs::path dir;
        ~Cleanup() {
            std::error_code ignored;
            platform::removeAll(dir, ignored);
        }
    } cleanup{scratch};
    server.setProgress("월드 압축 푸는 중", 0);
    if (auto unpacked = unzip(zip, scratch); !unpacked) {
        // A damaged or foreign file says so; a refused entry or an archive
        // that would fill the disk keeps the extractor's own words.
        if (std::error_code ec; !fs::exists(scratch, ec) || fs::is_empty(scratch, ec))
            return fail(Error("zip 파일을 열 수 없습니다").causedBy(unpacked.error()));
        return fail(unpacked.error());
    }
    auto root = findWorldRoot(scratch);
    if (!root) return fail("zip 안에 마인크래프트 월드(level.dat)가 없습니다");
    if (auto fits = checkEdition(server, archiveEdition(*root)); !fits) return fail(fits.error());

    // When level.dat sits at the archive's top, the world has no folder of its own to name it, so
    // fallbackName is used.
    const bool atTop = *root == scratch;
    std::string name = atTop ? std::string(fallbackName) : pathText(root->filename());
    // The .zip suffix is stripped first, so "Castle.mcworld.zip" becomes "Castle.mcworld" and then
    // "Castle".
    name = stripSuffix(stripSuffix(std::move(name), ".zip"), ".mcworld");
    // For a Bedrock world at the top of the archive, a usable levelname.txt replaces the
    // file-derived name.
    if (server.isBedrock() && atTop)
        if (std::string fromText = bedrockTextName(scratch / "levelname.txt"); !fromText.empty()) name = fromText;
    if (auto made = makeRoot(server); !made) return fail(made.error());
    const std::string folder = uniqueWorldName(server, name);
    if (auto moved = moveInto(*root, worldsRoot(server) / toPath(folder)); !moved) return fail(moved.error());
    return folder;
}

Result<std::string> importWorldDir(Server& server, const fs::path& dir, std::string_view fallbackName) {
    auto root = findWorldRoot(dir);
    if (!root) return fail("폴더 안에 마인크래프트 월드(level.dat)가 없습니다. 월드 폴더를 통째로 넣어 주세요");
    if (auto fits = checkEdition(server, worldEdition(*root)); !fits) return fail(fits.error());
    if (auto made = makeRoot(server); !made) return fail(made.error());
    const std::string folder =
        uniqueWorldName(server, *root == dir ? std::string(fallbackName) : pathText(root->filename()));
    if (auto moved = moveInto(*root, worldsRoot(server) / toPath(folder)); !moved) return fail(moved.error());
    return folder;
}

Result<std::string> importSave(Server& server, std::string_view name) {
    // Starts as a successful empty path so each branch can assign its own lookup result.
    Result<fs::path> source = fs::path();
    std::string shown(name);
    if (server.isBedrock()) {
        auto found = bedrockSavePath(platform::bedrockSaveRoots(), name);
        if (!found) return fail(found.error());
        source = found->path;
        auto cleaned = cleanWorldName(found->name);
        // A Bedrock save is shown under its cleaned level name, or "world" when that name is
        // rejected. A Java save is shown under its folder name.
        shown = cleaned ? *cleaned : "world";
    } else {
        source = savePath(name);
    }
    if (!source) return fail(source.error());
    // The label is taken only after the save was found, so a missing save fails without touching
    // it.
    WorldBusy busy(server, "월드 가져오는 중");
    if (!busy.held()) return fail(kBusyElsewhere);
    if (auto made = makeRoot(server); !made) return fail(made.error());
    const std::string folder = uniqueWorldName(server, shown);
    const fs::path target = worldsRoot(server) / toPath(folder);
    // With total 0 no progress is reported, which avoids a division by zero. Otherwise 50 MiB done
    // of 200 MiB reports 0.25.
    const std::int64_t total = dirSize(*source);
    auto copied = copyDir(*source, target, [&](std::int64_t done) {
        if (total > 0)
            server.setProgress(fmt::format("월드 복사 중 {} / {}", humanSize(done), humanSize(total)),
                               static_cast<double>(done) / static_cast<double>(total));
    });
    if (!copied) {
        // A partly copied folder is removed so no half world is left under the new name.
        std::error_code ignored;
        platform::removeAll(target, ignored);
        return fail(copied.error());
    }
    server.sys("싱글플레이 월드를 가져왔습니다: {} → {}", shown, folder);
    return folder;
}

}  // namespace bv
