/*
 * Reads a level.dat with readNBTFile and copies a few display fields from its Data compound into a
 * LevelInfo. Each field keeps its default when it is missing or stored with another type.
 */
#include "content/level_info.h"

#include <string_view>

#include "content/nbt.h"

namespace bv {

namespace {

// Gives null when `name` is missing; otherwise gives whatever get<T> yields for the stored value.
template <class T>
const T* field(const NbtCompound& compound, std::string_view name) {
    const auto it = compound.find(name);
    return it == compound.end() ? nullptr : it->second.get<T>();
}

}  // namespace

Result<LevelInfo> readLevelInfo(const std::filesystem::path& path) {
    auto root = readNBTFile(path);
    if (!root) return fail(std::move(root.error()));
    const NbtCompound* data = field<NbtCompound>(*root, "Data");
    // A root without a Data compound is the only content error here; every field read below is
    // optional.
    if (!data) return fail(kInvalidNbt);

    LevelInfo info;
    if (const auto* name = field<std::string>(*data, "LevelName")) info.levelName = *name;
    if (const auto* played = field<std::int64_t>(*data, "LastPlayed")) info.lastPlayed = *played;
    if (const auto* dataVersion = field<std::int32_t>(*data, "DataVersion")) info.dataVersion = *dataVersion;
    if (const auto* version = field<NbtCompound>(*data, "Version"))
        if (const auto* name = field<std::string>(*version, "Name")) info.versionName = *name;
    // Worlds made before the generation settings moved keep their seed in
    // RandomSeed; newer ones in WorldGenSettings, which wins when both exist.
    const std::int64_t* seed = field<std::int64_t>(*data, "RandomSeed");
    if (const auto* settings = field<NbtCompound>(*data, "WorldGenSettings"))
        if (const auto* newer = field<std::int64_t>(*settings, "seed")) seed = newer;
    // Example: RandomSeed 5 alone gives seed 5. With WorldGenSettings.seed 7 also present, the
    // result is 7.
    if (seed) {
        info.seed = *seed;
        info.seedPresent = true;
    }
    return info;
}

}  // namespace bv
