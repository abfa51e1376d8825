// The HTTP side of the update check and of opening folders, files and web
// pages on the user's desktop.
#pragma once

#include <httplib.h>

#include "app/app.h"

namespace bv {

// The update notice's facts; waits for the one check of the run.
void getAppUpdate(const httplib::Request& req, httplib::Response& res);
// Body {"what": place}: one of the server's own places.
void postServerOpen(App& app, const httplib::Request& req, httplib::Response& res, Server& server);
// Body {"what": place}: one of the manager's folders.
void postOpenPath(App& app, const httplib::Request& req, httplib::Response& res);
// Body {"url": address}: only http:// and https:// addresses.
void postOpenUrl(const httplib::Request& req, httplib::Response& res);

// A second start of the program asks this instance to show its window:
// {"shown": false} when the page lives in a browser; 503 while quitting.
void postWindowShow(App& app, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
