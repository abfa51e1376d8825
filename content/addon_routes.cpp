#include "content/addon_routes.h"

#include <optional>

#include "api/object_body.h"
#include "api/writers.h"
#include "content/addon_kinds.h"
#include "content/addons.h"

namespace bv {

using ojson = nlohmann::ordered_json;

namespace {

std::string field(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    return it != body.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A failed rename or deletion while the server runs is almost always the
// server holding the jar open; say so instead of the system's words.
Error explainWhileRunning(const Server& server, Error e, const char* running) {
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
    const bool enable = enabled != body->end() && enabled->is_boolean() && enabled->get<bool>();
    auto done = toggleAddon(server, field(*body, "kind"), field(*body, "file"), enable);
    if (!done)
        return writeErr(res, explainWhileRunning(server, done.error(),
                                                 "서버가 실행 중이라 바꿀 수 없습니다. 서버를 끈 뒤 다시 시도하세요"));
    writeJSON(res, ojson{{"ok", true}, {"restartNeeded", server.isActive()}});
}

void postAddonDelete(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    auto done = deleteAddon(server, field(*body, "kind"), field(*body, "file"));
    if (!done)
        return writeErr(res, explainWhileRunning(server, done.error(),
                                                 "서버가 실행 중이라 파일을 지울 수 없습니다. 서버를 끈 뒤 다시 시도하세요"));
    writeJSON(res, ok());
}

void uploadAddons(const httplib::Request& req, httplib::Response& res, Server& server,
                  const httplib::ContentReader& body) {
    const std::string kind = req.get_param_value("kind");
    ojson saved = ojson::array();
    ojson errors = ojson::array();
    std::optional<AddonUpload> current;
    const auto finishCurrent = [&] {
        if (!current) return;
        auto name = current->finish();
        current.reset();
        if (!name) return void(errors.push_back(name.error().message()));
        saved.push_back(*name);
        server.sys("{} 추가: {}", kindLabel(kind), *name);
    };
    if (req.is_multipart_form_data()) {
        const bool complete = body(
            [&](const httplib::MultipartFormData& part) {
                finishCurrent();
                if (part.filename.empty()) return true;
                auto up = AddonUpload::begin(server, kind, part.filename);
                if (!up) errors.push_back(up.error().message());
                else current.emplace(std::move(*up));
                return true;
            },
            [&](const char* data, size_t size) {
                if (!current) return true;
                if (auto wrote = current->write(data, size); !wrote) {
                    errors.push_back(wrote.error().message());
                    current.reset();
                }
                return true;
            });
        // A form cut short leaves its last file unsaved; its ".part" goes with it.
        if (complete) finishCurrent();
        current.reset();
    } else {
        skipBody(req, body);
    }
    writeJSON(res, ojson{{"saved", std::move(saved)}, {"errors", std::move(errors)}, {"restartNeeded", server.isActive()}});
}

}  // namespace bv
