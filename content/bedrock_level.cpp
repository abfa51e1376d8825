/*
 * Reads what a Bedrock world folder says about itself and lists the single-player worlds found
 * under given roots. readBedrockLevelInfo takes the name from levelname.txt first. It then checks
 * the 8-byte header of level.dat before parsing the little-endian NBT behind it, and uses the
 * LevelName tag only when the text file gave nothing. listBedrockSaves scans each root one level
 * deep, swaps each world's folder name for an id hashed from its path, and sorts newest first.
 * bedrockSavePath finds an id by listing again, so an id holds only while the path's text stays
 * the same.
 */
#include "content/bedrock_level.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "content/nbt.h"
#include "core/archive.h"
#include "core/digest.h"
#include "core/paths.h"
#include "core/text.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// Only the first 4096 bytes are read. A missing or unreadable file gives an empty name, which lets
// readBedrockLevelInfo fall back to the LevelName tag.
std::string nameFromText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    std::string_view view = text;
    // A leading UTF-8 byte order mark is dropped before trimming so it never becomes part of the
    // name.
    if (view.starts_with(kBom)) view.remove_prefix(kBom.size());
    return std::string(trimSpace(view));
}

// The leading run of 32-bit integers of a list, at most three, joined by dots;
// only lists of more than two elements name a version.
std::string versionOf(const NbtCompound& root) {
    auto it = root.find("lastOpenedWithVersion");
    if (it == root.end()) return {};
    const NbtList* list = it->second.get<NbtList>();
    if (!list || list->size() <= 2) return {};
    std::string version;
    // Example: [1, 21, 50, 0, 0] gives "1.21.50"; [1, "x", 3] stops at the string and gives "1";
    // [1, 21] is too short and gives "".
    for (size_t i = 0; i < list->size() && i < 3; ++i) {
        const auto* part = (*list)[i].get<std::int32_t>();
        if (!part) break;
        if (!version.empty()) version += '.';
        version += std::to_string(*part);
    }
    return version;
}

std::uint32_t littleEndian32(const unsigned char* bytes) {
    // Assembles the bytes in little-endian order whatever the host's order is: {0x10, 0x00, 0x00,
    // 0x00} gives 16.
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

constexpr std::string_view kRestoreHint = "월드가 손상되었을 수 있으니 백업에서 복원하거나 게임에서 월드를 한 번 열었다가 닫아 주세요";

// The header is the storage version and the length of the data after it;
// a length that disagrees with the file means a cut or overwritten file.
Status checkHeader(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return fail(Error("level.dat을 열 수 없습니다. 월드 폴더에 level.dat이 있는지 확인해 주세요").tag(LocalFailure{}));
    unsigned char header[8];
    in.read(reinterpret_cast<char*>(header), sizeof header);
    if (in.gcount() != sizeof header)
        return fail(Error(fmt::format("level.dat이 너무 짧아 8바이트 머리글도 없습니다. {}", kRestoreHint))
                        .tag(LocalFailure{}));
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    const std::uint32_t declared = littleEndian32(header + 4);
    // When file_size fails, ec is set and this length check is skipped, so only an unopenable or
    // too-short file fails then. Example: a 1000-byte file must declare 992.
    if (!ec && declared != size - 8)
        return fail(Error(fmt::format("level.dat 머리글에 적힌 길이({}바이트)가 실제 내용 길이({}바이트)와 다릅니다. {}",
                                      declared, size - 8, kRestoreHint))
                        .tag(LocalFailure{}));
    return {};
}

}  // namespace

BedrockLevelInfo readBedrockLevelInfo(const fs::path& folder) {
    BedrockLevelInfo info;
    info.levelName = nameFromText(folder / "levelname.txt");
    // The header is checked before parsing so that a cut file gets the restore hint. On any
    // failure the name read above is still returned alongside the error.
    if (auto header = checkHeader(folder / "level.dat"); !header) {
        info.error = header.error();
        return info;
    }
    auto root = readNBTFileLE(folder / "level.dat", 8);
    if (!root) {
        info.error = root.error();
        return info;
    }
    if (info.levelName.empty())
        if (auto it = root->find("LevelName"); it != root->end())
            if (const auto* name = it->second.get<std::string>()) info.levelName = *name;
    if (auto it = root->find("LastPlayed"); it != root->end())
        if (const auto* seconds = it->second.get<std::int64_t>()) info.lastPlayed = *seconds * 1000;
    if (auto it = root->find("RandomSeed"); it != root->end())
        if (const auto* seed = it->second.get<std::int64_t>()) {
            info.seed = *seed;
            // This flag separates a real seed of 0 from a missing tag.
            info.seedPresent = true;
        }
    info.version = versionOf(*root);
    return info;
}

// A db folder without region means Bedrock. A region or dimensions folder means Java even when db
// exists. Failing both, level.dat's first two bytes decide: the gzip magic means Java, and any
// other two bytes mean Bedrock. A missing level.dat, or one shorter than two bytes, gives "".
std::string worldEdition(const fs::path& folder) {
    std::error_code ec;
    const bool db = fs::is_directory(folder / "db", ec);
    const bool region = fs::is_directory(folder / "region", ec);
    if (db && !region) return "bedrock";
    if (region || fs::is_directory(folder / "dimensions", ec)) return "java";
    std::ifstream in(folder / "level.dat", std::ios::binary);
    char magic[2];
    if (in && in.read(magic, 2))
        return static_cast<unsigned char>(magic[0]) == 0x1F && static_cast<unsigned char>(magic[1]) == 0x8B ? "java"
                                                                                                         : "bedrock";
    return {};
}

std::string bedrockSaveId(const fs::path& folder) {
    Digest digest(DigestAlgo::Sha1);
    // The path's text is hashed, so the same world reached through a differently spelled path gets
    // a different id.
    const std::string text = pathText(folder);
    digest.update(text.data(), text.size());
    return digest.hexFinal().substr(0, 16);
}

std::vector<BedrockSave> listBedrockSaves(const std::vector<fs::path>& roots) {
    std::vector<BedrockSave> saves;
    for (const auto& root : roots) {
        std::error_code ec;
        for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
            std::error_code typeEc;
            if (!it->is_directory(typeEc) || !fs::exists(it->path() / "level.dat", typeEc)) continue;
            BedrockSave save{worldInfoFromDir(it->path(), true), it->path()};
            // The name falls back to the folder's own name before the folder field is overwritten
            // with the id; the order of these two lines matters.
            if (save.info.name.empty()) save.info.name = save.info.folder;
            save.info.folder = bedrockSaveId(it->path());
            save.info.size = dirSize(it->path());
            saves.push_back(std::move(save));
        }
    }
    // A stable sort keeps root order, and then directory order, among worlds with equal
    // lastPlayed.
    std::stable_sort(saves.begin(), saves.end(),
                     [](const auto& a, const auto& b) { return a.info.lastPlayed > b.info.lastPlayed; });
    return saves;
}

Result<BedrockSaveFound> bedrockSavePath(const std::vector<fs::path>& roots, std::string_view id) {
    // Every root is scanned again on each lookup. The first save whose id matches wins, and no
    // match is a NotFound error.
    for (auto& save : listBedrockSaves(roots))
        if (save.info.folder == id) return BedrockSaveFound{std::move(save.path), std::move(save.info.name)};
    return fail(Error("베드락 월드를 찾을 수 없습니다").tag(NotFound{}));
}

}  // namespace bv
