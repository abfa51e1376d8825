// HTTP handlers of a server's backups.
#pragma once

#include <httplib.h>

#include "content/auto_backup.h"
#include "server/server.h"

namespace bv {

// GET /api/servers/{id}/backups — {backups, worlds, auto: {hours, keep}}
void getBackups(const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/servers/{id}/backups/auto — {hours, keep}; answers the stored settings.
void postBackupAuto(const httplib::Request& req, httplib::Response& res, Server& server, AutoBackups& schedule);
// POST /api/servers/{id}/backups/create — {world, full}; answers once the backup has started.
void postBackupCreate(const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/servers/{id}/backups/delete — {file}
void postBackupDelete(const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/servers/{id}/backups/restore — {file}; answers when the restore is done.
void postBackupRestore(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
