/*
 * Reads and writes the per-server add-on index as a JSON object keyed by file name, converting
 * each member to an AddonIndexEntry and back. loadIndex treats a missing or non-object file as
 * empty and skips members that are not objects. saveIndex writes the keys in map order.
 * updateIndex holds one process-wide mutex across load, change and save, so two changes cannot
 * overwrite each other.
 */
#include "content/addon_index.h"

#include <mutex>

#include <nlohmann/json.hpp>

#include "core/json_file.h"
#include "server/server.h"

namespace bv {

namespace {

std::string text(const nlohmann::json& o, const char* key) {
    auto it = o.find(key);
    // A missing or non-string member reads as "", so {"title": 5} gives an empty title.
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

fs::path indexPath(const Server& server) { return server.dir() / ".rovo-addons.json"; }

AddonIndex loadIndex(const Server& server) {
    AddonIndex index;
    nlohmann::json doc;
    if (!readJSONFile(indexPath(server), doc) || !doc.is_object()) return index;
    for (const auto& [file, o] : doc.items()) {
        if (!o.is_object()) continue;
        index[file] = {text(o, "projectId"), text(o, "versionId"), text(o, "title"), text(o, "icon"), text(o, "kind")};
    }
    return index;
}

Status saveIndex(const Server& server, const AddonIndex& index) {
    nlohmann::ordered_json doc = nlohmann::ordered_json::object();
    for (const auto& [file, e] : index) {
        nlohmann::ordered_json o = {{"projectId", e.projectId}, {"versionId", e.versionId}, {"title", e.title}};
        // An empty icon is left out, but kind is always written, even when empty.
        if (!e.icon.empty()) o["icon"] = e.icon;
        o["kind"] = e.kind;
        doc[file] = std::move(o);
    }
    return writeJSONFile(indexPath(server), doc);
}

std::mutex& addonIndexMutex() {
    // This function-local static is created on first use and shared by every server.
    static std::mutex mu;
    return mu;
}

Status updateIndex(const Server& server, const std::function<void(AddonIndex&)>& change) {
    std::lock_guard lock(addonIndexMutex());
    AddonIndex index = loadIndex(server);
    change(index);
    return saveIndex(server, index);
}

}  // namespace bv
