#include "content/backup_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "content/backups.h"
#include "content/worlds.h"

namespace bv {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

namespace {

// The body's string field `key`; a body without it is a bad request.
Result<std::string> fileOf(const httplib::Request& req) {
    auto body = readObjectBody(req);
    if (!body) return fail(body.error());
    const auto it = body->find("file");
    if (it == body->end() || !it->is_string()) return fail(badRequest("file 값이 필요합니다"));
    return it->get<std::string>();
}

}  // namespace

void getBackups(const httplib::Request&, httplib::Response& res, Server& server) {
    ojson answer = ojson::object();
    ojson list = ojson::array();
    for (const auto& info : listBackups(server)) list.push_back(toJSON(info));
    answer["backups"] = std::move(list);
    answer["worlds"] = worldDirs(server);
    writeJSON(res, answer);
}

void postBackupCreate(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    BackupRequest request;
    if (const auto w = body->find("world"); w != body->end() && w->is_string()) request.world = w->get<std::string>();
    if (const auto f = body->find("full"); f != body->end() && f->is_boolean()) request.full = f->get<bool>();
    if (auto started = Backup(server, request); !started) return writeErr(res, started.error());
    writeJSON(res, ok());
}

void postBackupDelete(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto file = fileOf(req);
    if (!file) return writeErr(res, file.error());
    if (auto removed = deleteBackup(server, *file); !removed) return writeErr(res, removed.error());
    writeJSON(res, ok());
}

void postBackupRestore(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto file = fileOf(req);
    if (!file) return writeErr(res, file.error());
    if (auto restored = restoreBackup(server, *file); !restored) return writeErr(res, restored.error());
    writeJSON(res, ok());
}

}  // namespace bv
