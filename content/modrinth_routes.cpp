/*
 * HTTP handlers that read query parameters or a JSON object body and call the Modrinth search,
 * install and update functions. They write results as JSON. Missing fields are answered through
 * writeErr with a bad request. Failures of the called function use each route's own status through
 * writeErrAs.
 */
#include "content/modrinth_routes.h"

#include <charconv>

#include "api/object_body.h"
#include "api/writers.h"
#include "content/modrinth_install.h"

namespace bv {

namespace {

using nlohmann::ordered_json;

// The error with the route's own status; a feature not built yet still says so.
void writeErrAs(httplib::Response& res, const Error& error, int status) {
    // writeErr fills the response first. The status is then overridden unless the error carries
    // NotBuilt, in which case writeErr's choice stays.
    writeErr(res, error);
    if (!has<NotBuilt>(error)) res.status = status;
}

int offsetOf(const std::string& text) {
    int value = 0;
    // The whole text must parse. "40" gives 40 and "-20" gives -20, while "", "4x" or a number out
    // of int range give 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size() ? value : 0;
}

void writeInstalled(httplib::Response& res, Server& server, const installResult& result) {
    // restartNeeded reflects whether the server is running at the moment of the answer.
    writeJSON(res, ordered_json{{"ok", true}, {"result", toJSON(result)}, {"restartNeeded", server.isActive()}});
}

}  // namespace

void getModrinthSearch(const httplib::Request& req, httplib::Response& res, Server& server,
                       const QueryTranslator& translate) {
    SearchRequest request;
    request.kind = req.get_param_value("kind");
    request.query = req.get_param_value("q");
    request.sort = req.get_param_value("sort");
    request.offset = offsetOf(req.get_param_value("offset"));
    // Only the exact value "0" turns the filter off; a missing parameter keeps it on.
    request.versionOnly = req.get_param_value("versionOnly") != "0";
    auto answer = searchModrinth(server, request, translate);
    if (!answer) return writeErrAs(res, answer.error(), 502);
    writeJSON(res, *answer);
}

void postModrinthInstall(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const std::string projectId = bodyText(*body, "projectId");
    if (projectId.empty()) return writeErr(res, badRequest("projectId 값이 필요합니다"));
    const std::string kind = bodyText(*body, "kind");
    if (kind.empty()) return writeErr(res, badRequest("kind 값이 필요합니다"));
    auto result = installModrinth(server, kind, projectId, bodyFlag(*body, "force"));
    if (!result) return writeErrAs(res, result.error(), 400);
    writeInstalled(res, server, *result);
}

void getModrinthUpdates(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto updates = findUpdates(server, req.get_param_value("kind"));
    if (!updates) return writeErrAs(res, updates.error(), 502);
    ordered_json list = ordered_json::array();
    for (const auto& u : *updates) list.push_back(toJSON(u));
    writeJSON(res, ordered_json{{"updates", std::move(list)}});
}

void postModrinthUpdate(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const std::string file = bodyText(*body, "file");
    const bool all = bodyFlag(*body, "all");
    const std::string kind = bodyText(*body, "kind");
    if (kind.empty()) return writeErr(res, badRequest("kind 값이 필요합니다"));
    // With all set, any file value is ignored and every listed update is applied.
    if (file.empty() && !all) return writeErr(res, badRequest("file 값이나 all: true가 필요합니다"));
    auto result = applyUpdates(server, kind, all ? "" : file);
    if (!result) return writeErrAs(res, result.error(), 400);
    writeInstalled(res, server, *result);
}

}  // namespace bv
