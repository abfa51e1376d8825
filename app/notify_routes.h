// The program-wide notification settings: GET and PUT /api/notifications
// and POST /api/notifications/test.
#pragma once

#include <httplib.h>

#include "app/app.h"

namespace bv {

// The page's view: the address only ever masked.
void getNotifications(App& app, const httplib::Request& req, httplib::Response& res);
// {"webhook"?, "events"?}: checked, taken, saved; answers the new view.
void putNotifications(App& app, const httplib::Request& req, httplib::Response& res);
// Queues a test message to the saved webhook.
void postNotificationsTest(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
