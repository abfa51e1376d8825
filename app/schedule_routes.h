// A server's schedules and idle stop: /api/servers/{id}/schedules and
// /api/servers/{id}/idle-stop.
#pragma once

#include <httplib.h>

#include "app/app.h"

namespace bv {

inline constexpr int kMaxIdleStopMinutes = 24 * 60;

// {"schedules": [... each with "nextRun" when it has one], "idleStopMinutes"}
void getSchedules(App& app, const httplib::Request& req, httplib::Response& res, Server& server);
// Body {"schedules": [...]}: the whole new list; answers as GET does.
void putSchedules(App& app, const httplib::Request& req, httplib::Response& res, Server& server);
// Body {"minutes": N}, 0 turns idle stop off.
void putIdleStop(App& app, const httplib::Request& req, httplib::Response& res, Server& server);

}  // namespace bv
