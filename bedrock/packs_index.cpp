// The index of managed packs, the world's pack lists, and the changes that
// do not unpack anything: enabling, deleting, ordering.
#include <algorithm>

#include <fmt/format.h>

#include "bedrock/active_world.h"
#include "bedrock/packs.h"
#include "core/archive.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/text.h"
#include "platform/platform.h"
#include "server/server.h"

namespace bv {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// Shared by toggle and delete when no index entry has the given uuid.
constexpr const char* kPackMissing = "애드온을 찾을 수 없습니다";

// Gives an empty string when the key is missing or not a string.
std::string textAt(const json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Every entry of the file as written; missing or unreadable counts as empty.
json readIndexFile(const Server& server) {
    json raw;
    if (!readJSONFile(bePackIndexPath(server), raw) || !raw.is_array()) return json::array();
    return raw;
}

// Rejects "", ".", ".." and any name with a separator, so an index entry can only name a folder
// directly inside the pack folder.
bool plainFolderName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string::npos;
}

// Keeps an entry only if its type maps to a pack folder and that folder exists on disk, so entries
// whose folder was removed by hand drop out here.
std::vector<BedrockPack> validPacks(const Server& server, const json& raw) {
    std::vector<BedrockPack> out;
    for (const auto& entry : raw) {
        if (!entry.is_object()) continue;
        BedrockPack p;
        p.uuid = textAt(entry, "uuid");
        p.version = parseBEVersion(entry.contains("version") ? entry["version"] : json());
        p.name = textAt(entry, "name");
        p.description = textAt(entry, "description");
        p.type = textAt(entry, "type");
        p.folder = textAt(entry, "folder");
        // Only an explicit boolean false disables: a missing key or "enabled": "no" both count as
        // enabled.
        p.enabled = !entry.contains("enabled") || !entry["enabled"].is_boolean() || entry["enabled"].get<bool>();
        const std::string parent = bePackFolderOf(p.type);
        std::error_code ec;
        if (parent.empty() || !plainFolderName(p.folder) ||
            !fs::is_directory(server.dir() / parent / toPath(p.folder), ec))
            continue;
        out.push_back(std::move(p));
    }
    return out;
}

}  // namespace

// An empty result marks an unknown type; validPacks and orderBedrockPacks reject on it.
std::string bePackFolderOf(std::string_view type) {
    if (type == "behavior") return "behavior_packs";
    if (type == "resource") return "resource_packs";
    return {};
}

std::string beWorldListOf(std::string_view type) {
    if (type == "behavior") return "world_behavior_packs.json";
    if (type == "resource") return "world_resource_packs.json";
    return {};
}

fs::path bePackIndexPath(const Server& server) { return server.dir() / ".rovo-bepacks.json"; }

// A single function-local mutex serves every server, guarding the index reads and writes in these
// files.
std::mutex& bePackIndexMutex() {
    static std::mutex mu;
    return mu;
}

std::vector<BedrockPack> loadBedrockPacks(const Server& server) { return validPacks(server, readIndexFile(server)); }

// Reads the raw file, not validPacks, so uuids of entries whose folders are gone are still listed
// and stay managed during sync.
std::vector<std::string> bePackIndexUuids(const Server& server) {
    std::vector<std::string> out;
    for (const auto& entry : readIndexFile(server))
        if (entry.is_object()) out.push_back(textAt(entry, "uuid"));
    return out;
}

// Written in the given order, which is also the order rewriteWorldList puts enabled packs into the
// world's lists.
Status writeBedrockPacks(const Server& server, const std::vector<BedrockPack>& packs) {
    ojson out = ojson::array();
    for (const auto& p : packs) out.push_back(toJson(p));
    return writeJSONFile(bePackIndexPath(server), out);
}

std::vector<BedrockPack> listBedrockPacks(const Server& server) {
    std::vector<BedrockPack> packs;
    {
        std::lock_guard lock(bePackIndexMutex());
        packs = loadBedrockPacks(server);
    }
    // Folder sizes are measured after the lock is released.
    for (auto& p : packs) p.size = dirSize(server.dir() / bePackFolderOf(p.type) / toPath(p.folder));
    // The stable sort puts "behavior" before "resource" and keeps index order within each type.
    std::stable_sort(packs.begin(), packs.end(),
                     [](const BedrockPack& a, const BedrockPack& b) { return a.type < b.type; });
    return packs;
}

// Enabled managed packs of the type come first, in index order. Old entries whose lower-cased
// pack_id is not managed follow in their old order. Example: old [X, A] with A managed and enabled
// gives [A, X].
json rewriteWorldList(const json& old, const std::vector<BedrockPack>& packs, std::string_view type,
                      const std::set<std::string>& managed) {
    json out = json::array();
    for (const auto& p : packs)
        if (p.type == type && p.enabled) out.push_back(json{{"pack_id", p.uuid}, {"version", p.version}});
    if (old.is_array())
        for (const auto& entry : old) {
            const std::string id = entry.is_object() ? lowerAscii(textAt(entry, "pack_id")) : std::string();
            if (!managed.contains(id)) out.push_back(entry);
        }
    return out;
}

Status syncBedrockPacks(const Server& server, const std::vector<std::string>& removed) {
    if (!server.isBedrock()) return {};
    json raw;
    std::vector<BedrockPack> packs;
    {
        std::lock_guard lock(bePackIndexMutex());
        raw = readIndexFile(server);
        packs = validPacks(server, raw);
    }
    const fs::path world = bedrockWorldFolder(server);
    std::error_code ec;
    // With an empty index and no world folder there is nothing to rewrite, and the world folder is
    // not created.
    if (raw.empty() && !fs::is_directory(world, ec)) return {};
    std::set<std::string> managed;
    for (const auto& entry : raw)
        if (entry.is_object()) managed.insert(lowerAscii(textAt(entry, "uuid")));
    // Uuids passed in stay managed, so a pack just dropped from the index is also dropped from the
    // world's lists.
    for (const auto& id : removed) managed.insert(lowerAscii(id));
    for (const char* type : {"behavior", "resource"}) {
        const fs::path file = world / beWorldListOf(type);
        json old;
        if (!readJSONFile(file, old)) old = json::array();
        const json list = rewriteWorldList(old, packs, type, managed);
        // An empty list is not written where no file exists, so no empty list files appear.
        if (list.empty() && !fs::exists(file, ec)) continue;
        fs::create_directories(world, ec);
        if (auto written = writeJSONFile(file, list); !written)
            return fail(wrap("월드의 애드온 목록을 쓰지 못했습니다: {}", written.error()));
    }
    return {};
}

// Every index entry with the uuid is changed, and the index is written before the not-found check.
Status toggleBedrockPack(Server& server, std::string_view uuid, bool enabled) {
    Status written;
    std::vector<std::string> before;
    {
        std::lock_guard lock(bePackIndexMutex());
        before = bePackIndexUuids(server);
        auto packs = loadBedrockPacks(server);
        bool found = false;
        for (auto& p : packs)
            if (p.uuid == uuid) {
                p.enabled = enabled;
                found = true;
            }
        written = writeBedrockPacks(server, packs);
        if (!found) return fail(kPackMissing);
    }
    if (!written) return written;
    // The world's lists are synced after the lock is released.
    return syncBedrockPacks(server, before);
}

Status deleteBedrockPack(Server& server, std::string_view uuid) {
    BedrockPack gone;
    Status written;
    std::vector<std::string> before;
    {
        std::lock_guard lock(bePackIndexMutex());
        before = bePackIndexUuids(server);
        auto packs = loadBedrockPacks(server);
        auto it = std::find_if(packs.begin(), packs.end(), [&](const BedrockPack& p) { return p.uuid == uuid; });
        if (it == packs.end()) return fail(kPackMissing);
        gone = *it;
        std::error_code ec;
        // The folder goes first; the index entry is only removed if the folder could be deleted. A
        // running server gets its own tagged error.
        platform::removeAll(server.dir() / bePackFolderOf(gone.type) / toPath(gone.folder), ec);
        if (ec) {
            if (server.isActive())
                return fail(Error("서버가 실행 중이라 파일을 지울 수 없습니다. 서버를 끈 뒤 다시 시도하세요").tag(ServerRunning{}));
            return fail(Error(fmt::format("애드온 폴더를 지우지 못했습니다 ({}). 폴더를 쓰는 프로그램이 없는지 확인해 주세요",
                                          ec.message()))
                            .tag(LocalFailure{}));
        }
        packs.erase(it);
        written = writeBedrockPacks(server, packs);
    }
    server.sys("애드온 삭제: {}", gone.name);
    // A sync error is returned ahead of the index write's result.
    if (auto synced = syncBedrockPacks(server, before); !synced) return synced;
    return written;
}

// uuids must name every pack of the type exactly once; an unknown or repeated uuid stops the scan,
// and the size check then fails. Example: behavior [A, B] and resource [R] with uuids [B, A] write
// [R, B, A]. Each uuid is lower-cased before it is compared with the stored uuids.
Status orderBedrockPacks(Server& server, std::string_view type, const std::vector<std::string>& uuids) {
    if (bePackFolderOf(type).empty()) return fail("알 수 없는 팩 종류입니다");
    Status written;
    std::vector<std::string> before;
    {
        std::lock_guard lock(bePackIndexMutex());
        before = bePackIndexUuids(server);
        auto packs = loadBedrockPacks(server);
        std::vector<BedrockPack> others, ordered;
        for (const auto& p : packs) (p.type == type ? ordered : others).push_back(p);
        std::vector<BedrockPack> given;
        for (const auto& id : uuids) {
            const std::string lower = lowerAscii(id);
            auto it = std::find_if(ordered.begin(), ordered.end(), [&](const BedrockPack& p) { return p.uuid == lower; });
            if (it == ordered.end() || std::any_of(given.begin(), given.end(), [&](const BedrockPack& p) { return p.uuid == lower; }))
                break;
            given.push_back(*it);
        }
        if (given.size() != uuids.size() || given.size() != ordered.size())
            return fail("애드온 목록이 바뀌었습니다. 화면을 새로 고친 뒤 다시 해 주세요");
        others.insert(others.end(), given.begin(), given.end());
        written = writeBedrockPacks(server, others);
    }
    if (!written) return written;
    return syncBedrockPacks(server, before);
}

}  // namespace bv
