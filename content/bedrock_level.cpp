#include "content/bedrock_level.h"

#include <fstream>
#include <system_error>

#include "content/nbt.h"
#include "core/text.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBom = "\xEF\xBB\xBF";

std::string nameFromText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    std::string text(4096, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<size_t>(in.gcount()));
    std::string_view view = text;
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
    for (size_t i = 0; i < list->size() && i < 3; ++i) {
        const auto* part = (*list)[i].get<std::int32_t>();
        if (!part) break;
        if (!version.empty()) version += '.';
        version += std::to_string(*part);
    }
    return version;
}

}  // namespace

BedrockLevelInfo readBedrockLevelInfo(const fs::path& folder) {
    BedrockLevelInfo info;
    info.levelName = nameFromText(folder / "levelname.txt");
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
            info.seedPresent = true;
        }
    info.version = versionOf(*root);
    return info;
}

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

}  // namespace bv
