/*
 * Serves the update check and the requests that open folders, files or web pages on the desktop,
 * plus the window-show request. Each open request names a place or an address in its JSON body.
 * That name is resolved through serverPlace, managerPlace or a scheme check, and every open result
 * is answered through answerOpened.
 */
#include "app/shell_routes.h"

#include "api/object_body.h"
#include "app/startup.h"
#include "content/datapacks.h"
#include "shell/app_update.h"
#include "shell/open_places.h"
#include "shell/shell_open.h"

namespace bv {

namespace {

// A body that cannot be read names no place: the fallback place is opened.
std::string requestedPlace(const httplib::Request& req) {
    auto body = readObjectBody(req);
    return body ? bodyText(*body, "what") : std::string();
}

// The request itself was valid, so a failure to open is tagged LocalFailure; success answers with
// the ok() body.
void answerOpened(httplib::Response& res, const Status& opened) {
    if (!opened) {
        Error error = opened.error();
        return writeErr(res, error.tag(LocalFailure{}));
    }
    writeJSON(res, ok());
}

}  // namespace

void getAppUpdate(const httplib::Request&, httplib::Response& res) {
    writeJSON(res, toJson(appUpdate(programDir())));
}

void postServerOpen(App& app, const httplib::Request& req, httplib::Response& res, Server& server) {
    const ServerPlaces places{
        .folder = server.dir(),
        .dataFolder = app.base(),
        .id = server.id(),
        .datapacks = [&server]() -> std::optional<fs::path> {
            auto dirs = datapackDirs(server);
            if (!dirs) return std::nullopt;
            return dirs->enabled;
        },
    };
    answerOpened(res, openPlace(serverPlace(places, requestedPlace(req))));
}

void postOpenPath(App& app, const httplib::Request& req, httplib::Response& res) {
    answerOpened(res, openPlace(managerPlace(app.base(), programDir(), requestedPlace(req))));
}

void postOpenUrl(const httplib::Request& req, httplib::Response& res) {
    auto body = readObjectBody(req);
    const std::string url = body ? bodyText(*body, "url") : std::string();
    if (!url.starts_with("https://") && !url.starts_with("http://"))
        return writeErr(res, Error("잘못된 주소").tag(BadRequest{}));
    answerOpened(res, shellOpen(url));
}

void postWindowShow(App& app, const httplib::Request&, httplib::Response& res) {
    // A start made while this instance quits waits for it to end instead.
    if (app.quitting()) {
        writeErr(res, Error("프로그램이 종료되는 중입니다. 잠시 뒤 다시 실행해 주세요"));
        // The status is set after writeErr, so 503 is what gets sent whatever status writeErr
        // left.
        res.status = 503;
        return;
    }
    writeJSON(res, nlohmann::json{{"shown", app.showWindow()}});
}

}  // namespace bv
