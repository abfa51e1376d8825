/*
 * HTTP handlers that turn a JSON object body into crossplay actions: enable or disable the
 * plug-ins, open Geyser's config file, apply a pasted snippet or change the signaling mode.
 * Failures of those actions become 400 responses through refuse, while body parse errors and a
 * failed open go through writeErr unchanged. Every success except opening saves the registry and
 * answers with the server summary.
 */
#include "net/crossplay_routes.h"

#include <fmt/format.h>

#include "api/object_body.h"
#include "core/paths.h"
#include "core/text.h"
#include "net/crossplay.h"

namespace bv {

namespace {

// Every refusal of these routes is a 400 whose message says what to do.
void refuse(httplib::Response& res, const Error& error) {
    // Only the message is kept; of the cause's tags, only ServerRunning is copied across.
    Error out(error.message());
    out.tag(BadRequest{});
    if (has<ServerRunning>(error)) out.tag(ServerRunning{});
    writeErr(res, out);
}

void answer(httplib::Response& res, Server& server) {
    server.host().saveOrWarn();
    // restartNeeded is true whenever the server is running at the moment of answering.
    writeJSON(res, nlohmann::ordered_json{
                       {"ok", true}, {"summary", server.summary()}, {"restartNeeded", server.isActive()}});
}

Status enableWithMarker(Server& server) {
    // setBusy refuses while another job holds the server; publishing right after lets the page
    // show the marker during the download.
    if (!server.setBusy("베드락 동시 접속 설치 중")) return fail("다른 작업이 진행 중입니다");
    server.publish();
    Status done = enableCrossplay(server);
    // The busy text is cleared whether enabling succeeded or failed.
    server.setBusyText("");
    return done;
}

}  // namespace

void postCrossplay(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    // When bodyFlag does not report enable, the request disables crossplay.
    if (bodyFlag(*body, "enable")) {
        if (auto done = enableWithMarker(server); !done) return refuse(res, done.error());
    } else {
        if (auto done = disableCrossplay(server); !done) return refuse(res, done.error());
        server.sys("베드락 동시 접속을 껐습니다 (Geyser, Floodgate 삭제)");
    }
    answer(res, server);
}

void postCrossplayNet(const httplib::Request& req, httplib::Response& res, Server& server, const OpenFile& openFile) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    if (bodyFlag(*body, "open")) {
        const auto path = geyserConfigPath(server);
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec))
            return refuse(res, Error("Geyser 설정 파일이 아직 없습니다. 서버를 한 번 시작했다가 끈 뒤 다시 눌러 주세요"));
        if (auto opened = openFile(path); !opened) return writeErr(res, opened.error());
        return writeJSON(res, nlohmann::ordered_json{{"ok", true}});
    }
    const std::string config = bodyText(*body, "config");
    const std::string mode = bodyText(*body, "mode");
    // A non-blank config takes precedence over mode; a blank config with an empty mode is refused
    // as empty.
    if (!trimSpace(config).empty()) {
        if (auto done = applyGeyserSnippet(server, config); !done) return refuse(res, done.error());
    } else if (!mode.empty()) {
        if (auto done = setGeyserSignaling(server, mode); !done) return refuse(res, done.error());
        server.sys("베드락 접속 방식을 바꿨습니다: {}", signalingLabel(mode));
    } else {
        return refuse(res, Error("붙여 넣은 내용이 비어 있습니다"));
    }
    answer(res, server);
}

}  // namespace bv
