// Importing packs from an uploaded archive. The archive (and any archive
// nested in it) is read whole first: every manifest is parsed and the packs
// found are checked against each other before the first one is unpacked, so
// a refused archive leaves the server as it was.
#include <algorithm>
#include <fstream>
#include <memory>

#include <fmt/format.h>
#include <zip.h>

#include "bedrock/packs.h"
#include "core/archive.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/text.h"
#include "platform/platform.h"
#include "server/server.h"

namespace bv {

namespace {

constexpr int64_t kMaxManifest = 1 << 20;
constexpr int64_t kMaxNested = int64_t{1} << 30;
constexpr int kMaxManifestDepth = 4;  // manifests count only with fewer "/" in their path

struct ZipCloser {
    void operator()(zip_t* zip) const { zip_discard(zip); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

// Returns an empty handle when libzip cannot open the archive; the libzip error code is read into
// a local and then dropped.
ZipHandle openZip(const fs::path& archive) {
    int code = 0;
    return ZipHandle(zip_open(pathText(archive).c_str(), ZIP_RDONLY, &code));
}

// Passes the entry's bytes on in blocks. Past `limit` bytes it fails, or
// with `cut` stops there quietly.
Status readEntry(zip_t* zip, zip_uint64_t index, int64_t limit, bool cut,
                 const std::function<bool(const char*, size_t)>& sink) {
    // Worked example with limit 1 MiB and cut set: sixteen full 64 KiB blocks bring total exactly
    // to the limit, and the sixteenth block is passed on whole before the loop returns. If the
    // limit falls inside a block, keep trims that block to the bytes still allowed. Without cut,
    // the block that pushes total past the limit fails before the sink sees it.
    std::unique_ptr<zip_file_t, EntryCloser> file(zip_fopen_index(zip, index, 0));
    if (!file) return fail(zip_strerror(zip));
    char buffer[1 << 16];
    int64_t total = 0;
    for (;;) {
        const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
        if (n < 0) return fail(zip_file_strerror(file.get()));
        // A read of zero bytes is the end of the entry, so an entry shorter than the limit
        // succeeds here.
        if (n == 0) return {};
        const int64_t keep = std::min<int64_t>(n, limit - total);
        total += n;
        if (total > limit && !cut) return fail("too large");
        if (!sink(buffer, static_cast<size_t>(keep))) return fail("write failed");
        if (cut && total >= limit) return {};
    }
}

// Splits only on '/'; callers replace backslashes first. A path with no '/' is returned whole.
std::string baseName(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The name without its extension: from the last "." after the last separator.
std::string withoutExtension(std::string_view name) {
    // "packs/My.Pack.mcaddon" becomes "packs/My.Pack", while "dir.v2/readme" stays unchanged
    // because its only dot comes before a separator. The directory part is kept.
    const size_t sep = name.find_last_of("/\\");
    const size_t dot = name.find_last_of('.');
    if (dot != std::string_view::npos && (sep == std::string_view::npos || dot > sep)) name = name.substr(0, dot);
    return std::string(name);
}

// One accepted manifest: the archive file it was found in (the upload or a cached copy of a nested
// archive) and the folder to unpack from it.
struct FoundPack {
    fs::path archive;
    std::string prefix;  // the pack's folder inside the archive, with its "/"; empty at the root
    BedrockPack pack;
};

// What walking an upload gathered. Nested archives are copied to the cache
// and removed with the walk.
struct Walk {
    // The upload's shown name, used in error messages.
    std::string fileName;
    fs::path cache;
    std::vector<FoundPack> found;
    // The non-empty value parseBEManifest returned for the most recent manifest that yielded no
    // pack type. It picks the final message when nothing installs.
    std::string lastUnknown;
    std::vector<fs::path> temps;

    // The cached copies are only valid while the Walk lives, so every found pack must be installed
    // before it goes out of scope. Removal errors are ignored.
    ~Walk() {
        std::error_code ignored;
        for (const auto& t : temps) fs::remove(t, ignored);
    }
};

// Walks one archive, recursing into nested ones. depth is 0 for the upload. addon marks an archive
// named .mcaddon. The name argument becomes the pack name for a manifest at this archive's root.
// An archive that will not open counts as empty, not as an error.
Status walkArchive(Walk& walk, const fs::path& archive, const std::string& name, int depth, bool addon) {
    ZipHandle zip = openZip(archive);
    if (!zip) return {};
    const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t st;
        if (zip_stat_index(zip.get(), i, 0, &st) != 0 || !(st.valid & ZIP_STAT_NAME)) continue;
        std::string path = st.name;
        // Backslashes are normalised so prefixes, slash counts and base names behave the same for
        // archives written on Windows.
        std::replace(path.begin(), path.end(), '\\', '/');
        if (path.ends_with('/') || path.find("__MACOSX") != std::string::npos) continue;
        const std::string base = baseName(path);
        // "BP/manifest.json" has one "/" and counts, as does "a/b/c/manifest.json" with three.
        // "a/b/c/d/manifest.json" has four and is ignored.
        if (base == "manifest.json" && std::count(path.begin(), path.end(), '/') < kMaxManifestDepth) {
            std::string bytes;
            // A manifest longer than the limit is read up to it, and then fails as JSON.
            auto read = readEntry(zip.get(), i, kMaxManifest, true, [&](const char* data, size_t size) {
                bytes.append(data, size);
                return true;
            });
            // An unreadable manifest aborts the whole import, not just this pack.
            if (!read) return fail(fmt::format("{}: {}: 압축 파일이 손상되었습니다. 파일을 다시 받아 주세요", walk.fileName, path));
            // Example: "BP/manifest.json" gives the prefix "BP/"; a root manifest gives "".
            FoundPack found{archive, path.substr(0, path.size() - base.size()), {}};
            auto unknown = parseBEManifest(bytes, found.pack);
            // A manifest that fails to parse also aborts everything; a parse with an empty type is
            // only remembered and skipped.
            if (!unknown) return fail(fmt::format("{}: {}", path, unknown.error().message()));
            if (found.pack.type.empty()) {
                if (!unknown->empty()) walk.lastUnknown = *unknown;
                continue;
            }
            std::string folder = found.prefix;
            if (folder.ends_with('/')) folder.pop_back();
            // Names that are empty or start with "pack." are replaced by the last folder of the
            // prefix, or by the archive's own name when the manifest sits at the root.
            if (found.pack.name.empty() || found.pack.name.starts_with("pack."))
                found.pack.name = folder.empty() ? name : baseName(folder);
            if (found.pack.description.starts_with("pack.")) found.pack.description.clear();
            walk.found.push_back(std::move(found));
            continue;
        }
        // Any other entry matters only if it is itself an archive of a kind isBEArchive accepts.
        if (!isBEArchive(base)) continue;
        if (addon && lowerAscii(base).ends_with(".mcaddon"))
            return fail(fmt::format("{}: .mcaddon 안에 또 .mcaddon({})이 들어 있습니다. 안의 파일을 꺼내 따로 넣어 주세요",
                                    walk.fileName, path));
        // Nesting stops after two levels below the upload: archives at depth 2 are walked, but
        // archives inside them are not. Entries of unknown size or of at least 1 GiB are skipped.
        if (depth > 1 || !(st.valid & ZIP_STAT_SIZE) || st.size >= static_cast<zip_uint64_t>(kMaxNested)) continue;
        const fs::path temp = walk.cache / ("bepack-" + randomHex(8) + ".zip");
        // The path is recorded before the file is created, so even a partial copy is removed with
        // the walk.
        walk.temps.push_back(temp);
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return fail(Error(fmt::format("임시 파일을 만들지 못했습니다 ({}). 데이터 폴더에 쓸 수 있는지 확인해 주세요",
                                          pathText(temp)))
                            .tag(LocalFailure{}));
        // The copy fails rather than truncates past the limit, and a failed copy just skips this
        // nested archive.
        auto copied = readEntry(zip.get(), i, kMaxNested, false, [&](const char* data, size_t size) {
            return static_cast<bool>(out.write(data, static_cast<std::streamsize>(size)));
        });
        // Closed before the recursive walk reopens it, so all written bytes are on disk.
        out.close();
        if (!copied) continue;
        // The nested archive's name without its extension becomes the name for its root manifests.
        // Its own extension decides whether it is an .mcaddon. An error from deeper down ends this
        // walk too.
        if (auto done = walkArchive(walk, temp, withoutExtension(base), depth + 1, lowerAscii(base).ends_with(".mcaddon"));
            !done)
            return done;
    }
    return {};
}

// Any type other than "behavior" gets the resource pack label.
std::string typeLabel(std::string_view type) { return type == "behavior" ? "행동 팩" : "리소스 팩"; }

// Unpacks the entries below the prefix into the pack's folder and enters the
// pack into the index; on failure neither the folder nor the entry is left.
Status installBEPack(Server& server, const fs::path& archive, const std::string& prefix, BedrockPack& pack) {
    pack.folder = bePackFolderName(pack);
    const fs::path parent = server.dir() / bePackFolderOf(pack.type);
    const fs::path target = parent / toPath(pack.folder);
    // Held across reading the index, unpacking, the rename and the index write, so other index
    // changes cannot interleave with the replacement.
    std::lock_guard lock(bePackIndexMutex());
    auto packs = loadBedrockPacks(server);
    // An existing entry with the same uuid is replaced below, even if its type or folder differs.
    auto same = std::find_if(packs.begin(), packs.end(), [&](const BedrockPack& p) { return p.uuid == pack.uuid; });
    std::error_code ec;
    fs::create_directories(parent, ec);
    // The scratch folder lives in the same parent as the target, so the final step is a rename
    // within one directory.
    const fs::path temp = parent / (".bepack-" + randomHex(8));
    // Flags macOS metadata and every entry outside this pack's prefix, since one archive may hold
    // several packs.
    const auto vet = [&](const ZipEntryFacts& e) -> Result<bool> {
        std::string name(e.name);
        std::replace(name.begin(), name.end(), '\\', '/');
        return isMacMetadata(name) || !name.starts_with(prefix);
    };
    ExtractLimits limits;
    limits.maxBytes = int64_t{4} << 30;
    limits.maxEntries = 200'000;
    auto unpacked = unzipVetted(archive, temp, vet, limits);
    // Prefix "BP/" gives temp/BP as the folder to move; a root pack moves temp itself.
    const fs::path source = prefix.empty() ? temp : temp / toPath(prefix.substr(0, prefix.size() - 1));
    if (unpacked) {
        // The old pack's folder is removed before the target is cleared and the new folder renamed
        // into place; only the rename's outcome is checked.
        if (same != packs.end()) platform::removeAll(server.dir() / bePackFolderOf(same->type) / toPath(same->folder), ec);
        platform::removeAll(target, ec);
        fs::rename(source, target, ec);
        if (ec)
            unpacked = fail(Error(fmt::format("애드온 폴더를 만들지 못했습니다 ({}). 서버 폴더에 쓸 수 있는지 확인해 주세요",
                                              ec.message()))
                                .tag(LocalFailure{}));
    }
    // The scratch folder is removed whatever happened above.
    platform::removeAll(temp, ec);
    if (!unpacked) {
        platform::removeAll(target, ec);
        return fail(wrap("압축을 풀지 못했습니다: {}", unpacked.error()));
    }
    server.sys("애드온 추가: {} ({})", pack.name, typeLabel(pack.type));
    // A replaced pack keeps the enabled flag its old entry had; a new pack goes to the front of
    // the list.
    if (same != packs.end()) {
        pack.enabled = same->enabled;
        *same = pack;
    } else {
        packs.insert(packs.begin(), pack);
    }
    return writeBedrockPacks(server, packs);
}

}  // namespace

Result<std::vector<BedrockPack>> importBedrockPack(Server& server, const fs::path& archive,
                                                   std::string_view fileName) {
    if (!server.isBedrock()) return fail("애드온은 베드락 서버에서만 쓸 수 있습니다");
    // The upload's base name with either separator, used in every message.
    const std::string shown = baseName([&] {
        std::string n(fileName);
        std::replace(n.begin(), n.end(), '\\', '/');
        return n;
    }());
    // Checked here because walkArchive treats an archive it cannot open as empty.
    if (!openZip(archive)) return fail(fmt::format("{}: 올바른 애드온 파일이 아닙니다", shown));
    Walk walk;
    walk.fileName = shown;
    walk.cache = server.host().base() / "cache";
    std::error_code ec;
    fs::create_directories(walk.cache, ec);
    if (auto walked = walkArchive(walk, archive, withoutExtension(fileName), 0, lowerAscii(fileName).ends_with(".mcaddon"));
        !walked)
        return fail(walked.error());
    // Compares every pair of found packs, including packs from different nested archives, so two
    // packs sharing a uuid refuse the whole upload.
    for (size_t i = 0; i < walk.found.size(); ++i)
        for (size_t j = i + 1; j < walk.found.size(); ++j)
            if (walk.found[i].pack.uuid == walk.found[j].pack.uuid)
                return fail(fmt::format("{}: {}와 {}의 uuid가 같습니다 ({}). 팩을 만든 사람에게 고친 파일을 받아 주세요",
                                        shown, walk.found[i].pack.name, walk.found[j].pack.name,
                                        walk.found[i].pack.uuid));
    std::vector<BedrockPack> installed;
    // The index uuids before installing are handed to syncBedrockPacks, which keeps treating them
    // as managed when it rewrites the world's lists.
    std::vector<std::string> before;
    {
        std::lock_guard lock(bePackIndexMutex());
        before = bePackIndexUuids(server);
    }
    // A failure stops the loop; packs installed before it stay in the index and on disk.
    for (auto& found : walk.found) {
        if (auto done = installBEPack(server, found.archive, found.prefix, found.pack); !done) return fail(done.error());
        installed.push_back(found.pack);
    }
    // The world's lists are only rewritten when at least one pack went in.
    if (!installed.empty()) {
        if (auto synced = syncBedrockPacks(server, before); !synced) return fail(synced.error());
        return installed;
    }
    // Without any pack, the last unknown manifest value picks between the skin pack, world
    // template and generic messages.
    if (walk.lastUnknown == "skin_pack") return fail(fmt::format("{}: 스킨 팩은 서버에 넣을 수 없습니다", shown));
    if (walk.lastUnknown == "world_template")
        return fail(fmt::format("{}: 월드 템플릿입니다. 월드 탭에서 월드로 가져와 주세요", shown));
    return fail(fmt::format("{}: 안에서 행동 팩이나 리소스 팩(manifest.json)을 찾지 못했습니다", shown));
}

}  // namespace bv
