/*
 * HTTP handlers for a server's datapacks and its server resource pack. Each handler parses the
 * request, calls the content layer and answers with JSON, or with a refusal through writeRefusal,
 * which makes every error a 400 whatever its cause. Datapack changes report restartNeeded as
 * whether the server is currently active. A failed file move or removal while the server is active
 * is reworded as a ServerRunning refusal. Both resource pack handlers refuse any server that
 * requireJavaForResourcePack rejects.
 */
#include "content/pack_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "content/datapacks.h"
#include "api/part_upload.h"
#include "content/resource_pack.h"
#include "content/worlds.h"
#include "core/text.h"
#include "server/catalogue.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

// Every refusal here is the user's to fix, whatever caused it.
void writeRefusal(httplib::Response& res, const Error& error) {
    // Setting the status after writeErr makes the answer 400 whatever status writeErr may have
    // set.
    writeErr(res, error);
    res.status = 400;
}

// Plugin and hybrid servers answer "reload" with their own plugin reload;
// the game's own command is asked for by its full name there.
std::string reloadCommand(const Server& server) {
    // The config is copied once, so the type and the mod loader tested below come from one read.
    const ServerConfig c = server.config();
    const std::string& group = lookupType(c.type).group;
    // A "custom" type with an empty modLoader gets "minecraft:reload" whatever group lookupType
    // gives it; a custom type with a loader falls back to its group's rule.
    if (group == "plugin" || group == "hybrid" || (c.type == "custom" && c.modLoader.empty())) return "minecraft:reload";
    return "reload";
}

// A failed move or removal while the server runs is the server holding the
// pack open; say so instead of the system's words.
void writeFileFailure(httplib::Response& res, const Server& server, const Error& error, const char* whileRunning) {
    // Only a DatapackFileBusy error while the server is active is replaced, by the whileRunning
    // text tagged ServerRunning; a busy file on a stopped server keeps its own error.
    if (has<DatapackFileBusy>(error) && server.isActive()) return writeRefusal(res, Error(whileRunning).tag(ServerRunning{}));
    writeRefusal(res, error);
}

}  // namespace

void getDatapacks(const httplib::Request&, httplib::Response& res, Server& server) {
    auto list = listDatapacks(server);
    // A listing failure refuses the whole request; otherwise the answer carries the packs along
    // with the world name, the running state and this server type's reload command.
    if (!list) return writeRefusal(res, list.error());
    ojson packs = ojson::array();
    for (const auto& p : *list) packs.push_back(toJson(p));
    writeJSON(res, ojson{{"packs", std::move(packs)},
                         {"world", levelName(server)},
                         {"running", server.isActive()},
                         {"reload", reloadCommand(server)}});
}

void uploadDatapacks(const httplib::Request& req, httplib::Response& res, Server& server,
                     const httplib::ContentReader& body) {
    // Each file part is handed to DatapackUpload::begin. Per-file results come back in saved and
    // errors, so one bad file does not fail the request.
    auto outcome =
        eachUpload(req, body, [&](const std::string& file) { return DatapackUpload::begin(server, file); });
    // Any failed outcome, whatever its error, is answered with the same multipart request message.
    if (!outcome) return writeRefusal(res, badRequest("파일을 multipart 양식으로 보내 주세요"));
    // Only files that were saved are logged.
    for (const auto& name : outcome->saved) server.sys("데이터팩 추가: {}", name);
    writeJSON(res, ojson{{"saved", outcome->saved}, {"errors", outcome->errors}, {"restartNeeded", server.isActive()}});
}

void postDatapackToggle(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeRefusal(res, body.error());
    auto done = toggleDatapack(server, bodyText(*body, "file"), bodyFlag(*body, "enabled"));
    // The running message applies only when writeFileFailure finds a busy file on an active
    // server.
    if (!done)
        return writeFileFailure(res, server, done.error(), "서버가 실행 중이라 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도하세요");
    writeJSON(res, ojson{{"ok", true}, {"restartNeeded", server.isActive()}});
}

void postDatapackDelete(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeRefusal(res, body.error());
    auto done = deleteDatapack(server, bodyText(*body, "file"));
    if (!done)
        return writeFileFailure(res, server, done.error(),
                                "서버가 실행 중이라 파일을 지울 수 없습니다. 서버를 끈 뒤 다시 시도하세요");
    writeJSON(res, ojson{{"ok", true}, {"restartNeeded", server.isActive()}});
}

void getResourcePack(const httplib::Request&, httplib::Response& res, Server& server) {
    // Non-Java servers are refused before the pack state is read.
    if (auto java = requireJavaForResourcePack(server); !java) return writeRefusal(res, java.error());
    writeJSON(res, ojson{{"pack", toJson(resourcePack(server))},
                         {"running", server.isActive()},
                         {"crossplay", server.config().crossplay}});
}

void postResourcePack(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeRefusal(res, body.error());
    // The body is parsed before the Java check, so a malformed body is refused first, even on a
    // server the check would reject.
    if (auto java = requireJavaForResourcePack(server); !java) return writeRefusal(res, java.error());
    ResourcePackState current = resourcePack(server);
    const auto requiredField = body->find("required");
    // A missing or non-boolean "required" keeps the current setting; for example,
    // {"required":"yes"} leaves current.required as it was.
    const bool required = requiredField != body->end() && requiredField->is_boolean() ? requiredField->get<bool>()
                                                                                       : current.required;
    const std::string projectId = bodyText(*body, "projectId");
    const std::string url(trimSpace(bodyText(*body, "url")));

    // A default Status is success. The Modrinth and URL branches assign done only when they fail.
    Status done;
    // Branches are tried in order: clear, projectId, url, then only the required flag. A body with
    // both a projectId and a url uses the project.
    if (bodyFlag(*body, "clear")) {
        done = writeResourcePack(server, ResourcePackState{});
        if (done) server.sys("서버 리소스팩을 뺐습니다");
    } else if (!projectId.empty()) {
        auto set = setResourcePackModrinth(server, projectId, bodyFlag(*body, "force"), required);
        if (!set) done = fail(set.error());
    } else if (!url.empty()) {
        // If another operation holds the kResourcePackBusy slot, the request is refused at once
        // with kBusyElsewhere instead of waiting.
        WorldBusy busy(server, kResourcePackBusy);
        if (!busy.held()) return writeRefusal(res, Error(kBusyElsewhere));
        auto set = setResourcePackURL(server, url, required);
        if (set) server.sys("서버 리소스팩 설정: {}", set->url);
        else done = fail(set.error());
    } else if (!current.url.empty()) {
        // No new source but a pack already set: only the required flag is rewritten.
        current.required = required;
        done = writeResourcePack(server, current);
    } else {
        done = fail("먼저 리소스팩을 골라 주세요");
    }
    if (!done) return writeRefusal(res, done.error());
    // The pack is read again after the change, so the answer shows what was stored.
    writeJSON(res, ojson{{"ok", true}, {"pack", toJson(resourcePack(server))}, {"restartNeeded", server.isActive()}});
}

}  // namespace bv
