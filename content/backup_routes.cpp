/*
 * HTTP handlers that read a JSON object body through readObjectBody, call the backup functions and
 * answer with writeJSON, or with writeErr on the first error. The listing combines the backups
 * with the world folders and the schedule settings. The auto handler stores the schedule, saves
 * the host config and wakes the scheduler.
 */
#include "content/backup_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "content/backups.h"
#include "content/auto_backup.h"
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
    // The name is passed on as given; deleteBackup and restoreBackup reduce it to a bare file name
    // and check it.
    return it->get<std::string>();
}

ojson autoSettings(const Server& server) {
    const ServerConfig c = server.config();
    return ojson{{"hours", c.autoBackupHours}, {"keep", c.autoBackupKeep}};
}

}  // namespace

void getBackups(const httplib::Request&, httplib::Response& res, Server& server) {
    ojson answer = ojson::object();
    ojson list = ojson::array();
    for (const auto& info : listBackups(server)) list.push_back(toJSON(info));
    answer["backups"] = std::move(list);
    answer["worlds"] = worldDirs(server);
    answer["auto"] = autoSettings(server);
    writeJSON(res, answer);
}

void postBackupAuto(const httplib::Request& req, httplib::Response& res, Server& server, AutoBackups& schedule) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    // Missing fields count as 0: hours 0 turns the schedule off and keep 0 keeps every automatic
    // backup. is_number_integer refuses values such as 1.5 or "6".
    const json hours = body->value("hours", json(0));
    const json keep = body->value("keep", json(0));
    if (!hours.is_number_integer() || !validAutoBackupHours(hours.get<int>()))
        return writeErr(res, badRequest("자동 백업 간격은 끔, 1, 3, 6, 12, 24시간 중에서 골라 주세요"));
    if (!keep.is_number_integer() || keep.get<int>() < 0 || keep.get<int>() > kMaxAutoBackupKeep)
        return writeErr(res, badRequest(fmt::format("남길 자동 백업 수는 0(모두 남김)부터 {}까지로 정해 주세요",
                                                    kMaxAutoBackupKeep)));
    server.updateConfig([&](ServerConfig& c) {
        c.autoBackupHours = hours.get<int>();
        c.autoBackupKeep = keep.get<int>();
    });
    const Status saved = server.host().Save();
    // The scheduler is woken even when saving fails, since the in-memory config already holds the
    // new values.
    schedule.wake();
    if (!saved) return writeErr(res, saved.error());
    writeJSON(res, autoSettings(server));
}

void postBackupCreate(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    BackupRequest request;
    // A field of the wrong type is ignored rather than refused; with no world, Backup copies all
    // the world folders, and the reply comes as soon as the backup thread starts.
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
    // Runs the restore in this request, so the reply waits for it.
    if (auto restored = restoreBackup(server, *file); !restored) return writeErr(res, restored.error());
    writeJSON(res, ok());
}

}  // namespace bv
