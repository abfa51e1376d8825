#include "app/registry_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "core/paths.h"
#include "platform/platform.h"

namespace bv {

void postServersOrder(App& app, const httplib::Request& req, httplib::Response& res) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const auto ids = body->find("ids");
    if (ids == body->end() || !(ids->is_array() || ids->is_null()))
        return writeErr(res, badRequest("ids 목록이 필요합니다"));
    std::vector<std::string> order;
    if (ids->is_array())
        for (const auto& id : *ids)
            if (id.is_string()) order.push_back(id.get<std::string>());
    if (auto saved = app.reorder(order); !saved) return writeErr(res, saved.error());
    writeJSON(res, ok());
}

void deleteServer(App& app, const httplib::Request& req, httplib::Response& res, Server& server) {
    // One step with the check: no start (a pending automatic restart
    // included) happens once it passed.
    if (auto idle = server.retireIfIdle(); !idle) return writeErr(res, idle.error());
    const bool files = req.get_param_value("files") == "1";
    const ServerConfig config = server.config();
    const fs::path folder = app.serverDir(config);
    // While manager.json still lists the server its files stay.
    if (auto saved = app.removeServer(config.id); !saved) {
        server.unretireRemoved();
        return writeErr(res, saved.error());
    }
    if (files && config.type != "custom") {
        std::error_code ec;
        if (isInside(app.base() / "servers", folder)) platform::removeAll(folder, ec);
        if (ec)
            return writeErr(res, wrap("목록에서는 지웠지만 일부 파일을 지우지 못했습니다: {}", Error(ec.message()))
                                     .tag(LocalFailure{}));
        const fs::path backups = app.base() / "backups";
        if (const fs::path mine = backups / toPath(config.id); isInside(backups, mine)) platform::removeAll(mine, ec);
    }
    writeJSON(res, ok());
}

void postQuit(App& app, const httplib::Request&, httplib::Response& res) {
    writeJSON(res, nlohmann::json{{"running", app.runningCount()}});
    // The shutdown starts once the answer has gone out: with nothing running
    // it would otherwise end the process before the page hears back.
    auto body = std::make_shared<std::string>(std::move(res.body));
    res.body.clear();
    res.set_content_provider(
        body->size(), "application/json; charset=utf-8",
        [body](size_t offset, size_t length, httplib::DataSink& sink) {
            return sink.write(body->data() + offset, length);
        },
        [&app](bool) { app.requestQuit(); });
}

}  // namespace bv
