/*
 * Turns HTTP posts into lifecycle calls on a Server. postServerAction maps the path's action to
 * Start, Stop, Kill or Restart and replies with ok or the error, and postServerCommand sends the
 * body's command text to the server. Start is the one action the reply does not wait for: it runs
 * on a detached thread and reports any failure through the hub.
 */
#include "server/lifecycle_routes.h"

#include <thread>

#include "api/object_body.h"
#include "api/writers.h"
#include "core/hub.h"

namespace bv {

namespace {

// The start answers at once; a failure reaches the page as a toast.
void startInBackground(Server& server) {
    // Capturing shared_from_this keeps the Server alive for the detached thread after the request
    // has returned.
    std::thread([self = server.shared_from_this()] {
        if (auto started = self->Start(); !started)
            self->host().hub().publish("toast", nlohmann::json{{"text", started.error().message()}, {"type", "error"}});
    }).detach();
}

}  // namespace

void postServerAction(const httplib::Request&, httplib::Response& res, const PathParams& params, Server& server) {
    const std::string action = params.get("action");
    Status outcome;
    if (action == "start") {
        // Start never assigns outcome, so the reply does not reflect whether the start succeeds.
        startInBackground(server);
    } else if (action == "stop") {
        outcome = server.Stop();
    } else if (action == "kill") {
        outcome = server.Kill();
    } else if (action == "restart") {
        outcome = server.Restart();
    } else {
        outcome = fail("알 수 없는 동작");
    }
    if (!outcome) return writeErr(res, outcome.error());
    writeJSON(res, ok());
}

void postServerCommand(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const auto command = body->find("command");
    // A missing or non-string command is passed to Send as an empty string.
    const std::string text = command != body->end() && command->is_string() ? command->get<std::string>() : "";
    if (auto sent = server.Send(text); !sent) return writeErr(res, sent.error());
    writeJSON(res, ok());
}

}  // namespace bv
