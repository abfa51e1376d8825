/*
 * Serves the program-wide notification settings from the App's notifier. GET and PUT both answer
 * the same view, built from the current settings and the notifier's last error. PUT merges the
 * body into the current settings through applyNotifyChange and saves them before answering.
 */
#include "app/notify_routes.h"

#include "api/object_body.h"
#include "automation/notify_events.h"

namespace bv {

namespace {

nlohmann::ordered_json viewOf(App& app) {
    return notifySettingsView(app.notifier().settings(), app.notifier().lastError());
}

}  // namespace

void getNotifications(App& app, const httplib::Request&, httplib::Response& res) { writeJSON(res, viewOf(app)); }

void putNotifications(App& app, const httplib::Request& req, httplib::Response& res) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    // The change is checked against the settings now held, so fields the body leaves out keep
    // their values; loopbackWebhooksAllowed decides whether a loopback webhook address passes.
    auto next = applyNotifyChange(app.notifier().settings(), *body, loopbackWebhooksAllowed());
    if (!next) return writeErr(res, next.error());
    if (auto saved = app.setNotifySettings(*next); !saved) return writeErr(res, saved.error());
    writeJSON(res, viewOf(app));
}

void postNotificationsTest(App& app, const httplib::Request&, httplib::Response& res) {
    // postTest answering false is treated as "no webhook saved yet" and is answered as a bad
    // request.
    if (!app.notifier().postTest())
        return writeErr(res, badRequest("웹훅 주소가 없습니다. 주소를 먼저 저장한 뒤 다시 시험해 주세요"));
    writeJSON(res, ok());
}

}  // namespace bv
