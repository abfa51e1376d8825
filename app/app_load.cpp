// Loading manager.json into the registry, with the two one-time migrations.
#include <fmt/format.h>

#include "app/app.h"
#include "app/schedule_actions.h"
#include "core/json_file.h"
#include "core/paths.h"
#include "core/text_file.h"
#include "net/crossplay.h"

namespace bv {

namespace {

// Keeps an unreadable registry file byte for byte beside the original.
// Without that copy the original must not be saved over.
Status keepBrokenCopy(const fs::path& path, const std::string& bytes) {
    // The copy goes beside the original under the same name with ".broken" appended (manager.json
    // becomes manager.json.broken). Its status is passed back unchanged so callers can tell
    // whether the bytes are safe.
    fs::path broken = path;
    broken += ".broken";
    return writeFileAtomic(broken, bytes);
}

// Only a JSON object is accepted. Its "servers" key may be missing, an array or null; anything
// else fails. A parse exception's text becomes the error.
Result<nlohmann::json> parseRegistry(const std::string& bytes) {
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        return fail(e.what());
    }
    if (!doc.is_object()) return fail("최상위 값이 객체가 아닙니다");
    if (auto it = doc.find("servers"); it != doc.end() && !it->is_array() && !it->is_null())
        return fail("servers가 목록이 아닙니다");
    return doc;
}

// Servers of type "custom" or "bedrock" are left out of both migrations; every other type counts
// as Java-managed.
bool isJavaManaged(const ServerConfig& c) { return c.type != "custom" && c.type != "bedrock"; }

// whitelist.json lists at least one player.
bool whitelistHasEntries(const fs::path& folder) {
    nlohmann::json doc;
    // A missing or unparsable whitelist.json counts as empty, so the whitelist migration then
    // switches white-list off.
    if (!readJSONFile(folder / "whitelist.json", doc)) return false;
    return doc.is_array() && !doc.empty();
}

}  // namespace

Status App::Load() {
    // The data subfolders are created first. The error_code overload leaves any failure here
    // unreported.
    for (const char* sub : {"servers", "runtime", "tools", "cache", "backups"}) {
        std::error_code ec;
        fs::create_directories(base_ / sub, ec);
    }
    auto bytes = readWholeFile(configPath());
    if (!bytes) {
        const auto* ec = find<std::error_code>(bytes.error());
        // Only "no such file" means a new installation. Any other read error, including one whose
        // error chain holds no std::error_code, marks the file unread so Save will not write over
        // it.
        if (!ec || *ec != std::errc::no_such_file_or_directory) {
            std::lock_guard saving(saveMu_);
            unread_ = true;
            return std::unexpected(bytes.error());
        }
        // A new installation: nothing to migrate.
        defaultPortDone_ = true;
        whitelistFixed_ = true;
        return {};
    }
    auto doc = parseRegistry(*bytes);
    // A parse failure first keeps a .broken copy. Only when that copy cannot be written is unread_
    // set. Once it is kept, Load still answers the error, but later Saves may replace the
    // original.
    if (!doc) {
        if (auto kept = keepBrokenCopy(configPath(), *bytes); !kept) {
            std::lock_guard saving(saveMu_);
            unread_ = true;
            return fail(Error(fmt::format("manager.json 손상: {}. 손상된 파일을 manager.json.broken으로 보관하지 못해 "
                                          "이 파일에는 저장하지 않습니다. 데이터 폴더에 쓸 수 있는지 확인해 주세요: {}",
                                          doc.error().message(), kept.error().message()))
                            .causedBy(kept.error()));
        }
        return fail(wrap("manager.json 손상: {}", doc.error()));
    }
    const ManagerConfig file = managerConfigFromJSON(*doc);
    loadServers(file);
    loadNotifySettings(file);
    // The flags are taken as stored; each migration sets its own flag to true when it finishes.
    // The two locals remember whether a migration ran, so one save records the new flags.
    defaultPortDone_ = file.defaultPortDone;
    whitelistFixed_ = file.whitelistFixed;
    const bool portMigrated = !file.defaultPortDone;
    const bool whitelistMigrated = !file.whitelistFixed;
    if (portMigrated) migrateDefaultPort();
    if (whitelistMigrated) migrateWhitelist();
    // An empty stored order keeps the order in which loadServers appended the ids, which is the
    // file's server order.
    if (!file.order.empty()) {
        std::lock_guard lock(mu_);
        reorderLocked(file.order);
    }
    if (portMigrated || whitelistMigrated) saveOrWarn();
    return {};
}

// A file that has vanished counts as readable: unread_ is cleared with nothing taken in. An
// unparsable file also counts once its .broken copy is kept, again without servers. Only a
// readable, valid file is loaded.
bool App::adoptUnreadFile(Error& why) {
    auto bytes = readWholeFile(configPath());
    if (!bytes) {
        const auto* ec = find<std::error_code>(bytes.error());
        if (!ec || *ec != std::errc::no_such_file_or_directory) {
            why = bytes.error();
            return false;
        }
    } else if (auto doc = parseRegistry(*bytes); !doc) {
        if (auto kept = keepBrokenCopy(configPath(), *bytes); !kept) {
            why = kept.error();
            return false;
        }
    } else {
        // The one-time migrations wait for the next start.
        const ManagerConfig file = managerConfigFromJSON(*doc);
        loadServers(file);
        loadNotifySettings(file);
        defaultPortDone_ = file.defaultPortDone;
        whitelistFixed_ = file.whitelistFixed;
        // mu_ is taken only after loadServers returns, because loadServers takes mu_ itself.
        std::lock_guard lock(mu_);
        reorderLocked(file.order);
    }
    unread_ = false;
    return true;
}

// Records with an empty id are skipped. Because ids already in servers_ are skipped too, a second
// load (Load, then adoptUnreadFile) keeps the servers of the first. Schedules are registered only
// when the record's schedules value is an array.
void App::loadServers(const ManagerConfig& file) {
    std::lock_guard lock(mu_);
    for (const auto& config : file.servers) {
        // A file may list an id twice: the first record wins.
        if (config.id.empty() || servers_.contains(config.id)) continue;
        auto server = std::make_shared<Server>(*this, config);
        server->checkOrphan();
        loadNetState(*server);
        servers_[config.id] = std::move(server);
        order_.push_back(config.id);
        if (config.schedules.is_array()) scheduler_->setSchedules(config.id, schedulesFromJSON(config.schedules));
    }
    idleStop_->wake();  // a server left running by an earlier run may have idle stop set
}

void App::loadNotifySettings(const ManagerConfig& file) {
    // A notifications value that is not an object leaves the notifier as it was.
    if (!file.notifications.is_object()) return;
    // An address this run refuses (a loopback one without the test
    // setting) leaves notifications off; the error never repeats it.
    if (auto taken = notifier_.configure(notifySettingsFromJSON(file.notifications)); !taken)
        logLine("notifications: " + taken.error().message());
}

// updateConfig's callback reports whether it changed the record, and server.properties is
// rewritten only for those servers, under the server's file lock. For example, a Java server on
// port 25570 gets 25565 in both its record and server-port. A missing properties file is passed
// over silently. A failed props save is warned, yet the flag is still set, so the migration is not
// tried again.
void App::migrateDefaultPort() {
    for (const auto& server : list()) {
        const bool changed = server->updateConfig([](ServerConfig& c) {
            if (!isJavaManaged(c) || c.port == 25565) return false;
            c.port = 25565;
            return true;
        });
        if (!changed) continue;
        std::lock_guard files(server->filesMutex());
        if (auto props = server->loadProps()) {
            props->Set("server-port", "25565");
            if (auto saved = props->Save(server->propsPath()); !saved) warn(saved.error());
        }
    }
    defaultPortDone_ = true;
}

// white-list is switched off only where it reads exactly "true" and whitelist.json has no players.
// The flag is set even when a save failed.
void App::migrateWhitelist() {
    for (const auto& server : list()) {
        if (!isJavaManaged(server->config())) continue;
        std::lock_guard files(server->filesMutex());
        auto props = server->loadProps();
        if (!props || props->Get("white-list") != "true" || whitelistHasEntries(server->dir())) continue;
        props->Set("white-list", "false");
        if (auto saved = props->Save(server->propsPath()); !saved) {
            warn(saved.error());
            continue;
        }
        server->sys("화이트리스트를 기본값(꺼짐)으로 바꿨습니다");
    }
    whitelistFixed_ = true;
}

}  // namespace bv
