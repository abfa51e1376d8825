/*
 * HTTP handlers for the players page: listing the players and their lists, running a player
 * action, and removing a name from a list. Body fields are checked one by one, so a field of the
 * wrong JSON type is refused as a bad request and never read as empty. Every failure goes out
 * through writeErr, which keeps the error's own status.
 */
#include "content/player_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "content/players.h"

namespace bv {

namespace {

// A field of the wrong type is a refusal, not a silent empty value.
Result<std::string> stringField(const nlohmann::json& body, const char* key) {
    auto it = body.find(key);
    // Absent and null both read as an empty string, so every text field may be left out.
    if (it == body.end() || it->is_null()) return std::string();
    if (!it->is_string()) return fail(badRequest(std::string(key) + " 값은 글자여야 합니다"));
    return it->get<std::string>();
}

Result<PlayerAction> actionOf(const nlohmann::json& body) {
    PlayerAction a;
    // Each key is paired with the PlayerAction member it fills; the first badly typed field stops
    // the parse.
    const std::pair<const char*, std::string*> fields[] = {{"action", &a.action}, {"player", &a.player},
                                                           {"item", &a.item},     {"mode", &a.mode},
                                                           {"reason", &a.reason}, {"target", &a.target}};
    for (const auto& [key, into] : fields) {
        auto value = stringField(body, key);
        if (!value) return fail(value.error());
        *into = std::move(*value);
    }
    if (auto count = body.find("count"); count != body.end() && !count->is_null()) {
        if (!count->is_number()) return fail(badRequest("count 값은 숫자여야 합니다"));
        const double n = count->get<double>();
        // count is bounded before the cast, so a huge or negative number cannot overflow long
        // long. For example, 0.5 becomes 1, 1e12 becomes 6400 and 12.9 becomes 12.
        a.count = n < 1 ? 1 : n > 6400 ? 6400 : static_cast<long long>(n);
    }
    return a;
}

}  // namespace

void getPlayers(const httplib::Request&, httplib::Response& res, Server& server) {
    // playerData already returns encoded JSON text, which is written as is.
    writeEncodedJSON(res, playerData(server));
}

void postPlayerAction(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    auto action = actionOf(*body);
    if (!action) return writeErr(res, action.error());
    auto command = runPlayerAction(server, *action);
    if (!command) return writeErr(res, command.error());
    // On success, the answer echoes the console command that was sent.
    writeJSON(res, nlohmann::json{{"ok", true}, {"command", *command}});
}

void postPlayerRemove(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    auto list = stringField(*body, "list");
    if (!list) return writeErr(res, list.error());
    auto name = stringField(*body, "name");
    if (!name) return writeErr(res, name.error());
    // An empty list or name is not refused here; on Java servers, removePlayer refuses an empty
    // list as an unknown one.
    if (auto removed = removePlayer(server, *list, *name); !removed) return writeErr(res, removed.error());
    writeJSON(res, ok());
}

}  // namespace bv
