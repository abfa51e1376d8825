// HTTP handlers of a server's backups.
#pragma once

#include <httplib.h>

#include "server/server.h"

namespace bv {

// GET /api/servers/{id}/backups — {backups, worlds, auto}
void getBackups(const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/servers/{id}/backups/create — {world, full}; answers once the backup has started.
void postBackupCreate(const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/servers/{id}/backups/delete — {file}
void postBackupDelete(const httplib::Request& req, httplib::Response& res, Server& server);
// POST /api/servers/{id}/backups/restore — {file}; answers when the restore is done.
void postBackupRestore(const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
