/*
 * HTTP handlers for a server's add-ons that turn requests into calls to listAddons, toggleAddon,
 * deleteAddon and AddonUpload, then write JSON or an error. Toggle and delete read kind and file
 * from a JSON object body. Successful changes report restartNeeded as whether the server is active
 * at that moment.
 */
#include "content/addon_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "content/addon_kinds.h"
#include "content/addons.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

// A failed rename or deletion while the server runs is almost always the
// server holding the jar open; say so instead of the system's words.
Error explainWhileRunning(const Server& server, Error e, const char* running) {
    // Both must hold: the error is tagged AddonFileBusy and the server is active; any other error
    // passes through unchanged.
    if (has<AddonFileBusy>(e) && server.isActive()) return Error(running).tag(ServerRunning{});
    return e;
}

}  // namespace

void getAddons(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto list = listAddons(server, req.get_param_value("kind"));
    if (!list) return writeErr(res, list.error());
    ojson out = ojson::array();
    for (const auto& a : *list) out.push_back(toJson(a));
    writeJSON(res, out);
}

void postAddonToggle(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    auto enabled = body->find("enabled");
    // A missing or non-boolean "enabled" counts as false, so such a request disables the add-on.
    const bool enable = enabled != body->end() && enabled->is_boolean() && enabled->get<bool>();
    auto done = toggleAddon(server, bodyText(*body, "kind"), bodyText(*body, "file"), enable);
    if (!done)
        return writeErr(res, explainWhileRunning(server, done.error(),
                                                 "서버가 실행 중이라 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도하세요"));
    writeJSON(res, ojson{{"ok", true}, {"restartNeeded", server.isActive()}});
}

void postAddonDelete(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    auto done = deleteAddon(server, bodyText(*body, "kind"), bodyText(*body, "file"));
    if (!done)
        return writeErr(res, explainWhileRunning(server, done.error(),
                                                 "서버가 실행 중이라 파일을 지울 수 없습니다. 서버를 끈 뒤 다시 시도하세요"));
    writeJSON(res, ok());
}

void uploadAddons(const httplib::Request& req, httplib::Response& res, Server& server,
                  const httplib::ContentReader& body) {
    const std::string kind = req.get_param_value("kind");
    // Each uploaded file opens its own AddonUpload through begin with the default limit; if
    // eachUpload itself fails, the answer lists no saved files and no errors.
    auto outcome = eachUpload(req, body, [&](const std::string& file) { return AddonUpload::begin(server, kind, file); })
                       .value_or(UploadOutcome{});
    // Each saved file is logged to the server as "<label> 추가: <name>".
    for (const auto& name : outcome.saved) server.sys("{} 추가: {}", kindLabel(kind), name);
    writeJSON(res, ojson{{"saved", outcome.saved}, {"errors", outcome.errors}, {"restartNeeded", server.isActive()}});
}

}  // namespace bv
