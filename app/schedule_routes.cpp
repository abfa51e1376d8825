/*
 * Serves a server's schedule and idle-stop requests. Each handler reads and checks the JSON body
 * and hands the result to App. putSchedules goes through setSchedules; putIdleStop changes the
 * server's config, then calls idleStopChanged and Save. Both then answer with the view that GET
 * gives, built by writeSchedules. A check that fails answers with an error tagged BadRequest and
 * stores nothing.
 */
#include "app/schedule_routes.h"

#include <set>

#include <fmt/format.h>

#include "api/object_body.h"
#include "api/writers.h"

namespace bv {
namespace {

using json = nlohmann::json;

// Every refusal of a malformed body in this file goes through here, so all of them carry the
// BadRequest tag.
Error refuse(std::string why) { return Error(std::move(why)).tag(BadRequest{}); }

// The one answer shape of all three routes. "nextRun" is added only when the scheduler returns a
// time for that schedule; otherwise the key is left out.
void writeSchedules(App& app, httplib::Response& res, Server& server) {
    const std::string id = server.id();
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const Schedule& s : app.scheduler().schedules(id)) {
        auto item = scheduleToJSON(s);
        if (const auto next = app.scheduler().nextRun(id, s.id)) item["nextRun"] = utcText(*next);
        list.push_back(std::move(item));
    }
    // ordered_json keeps "schedules" ahead of "idleStopMinutes" in the written text.
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["schedules"] = std::move(list);
    out["idleStopMinutes"] = server.config().idleStopMinutes;
    writeJSON(res, out);
}

}  // namespace

void getSchedules(App& app, const httplib::Request&, httplib::Response& res, Server& server) {
    writeSchedules(app, res, server);
}

void putSchedules(App& app, const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const auto list = body->find("schedules");
    if (list == body->end() || !list->is_array())
        return writeErr(res, refuse("예약 작업 목록(schedules)을 배열로 보내 주세요"));
    std::vector<Schedule> schedules;
    // Only non-empty ids are collected, so any number of new schedules may come without an id. Two
    // items with the same id, say items 1 and 3 both "a", refuse the whole list at item 3.
    std::set<std::string> ids;
    for (std::size_t i = 0; i < list->size(); ++i) {
        auto s = scheduleFromJSON((*list)[i]);
        // Positions in messages count from 1, so a bad (*list)[0] is reported as item 1.
        if (!s) return writeErr(res, refuse(fmt::format("{}번째 예약 작업: {}", i + 1, s.error().message())));
        if (!s->id.empty() && !ids.insert(s->id).second)
            return writeErr(res, refuse(fmt::format("{}번째 예약 작업의 id가 앞의 것과 같습니다. 새 작업은 id 없이 "
                                                        "보내 주세요",
                                                        i + 1)));
        schedules.push_back(std::move(*s));
    }
    // The server's schedules are replaced only after every item has parsed, and the whole new list
    // goes in as one call.
    if (auto saved = app.setSchedules(server, std::move(schedules)); !saved) return writeErr(res, saved.error());
    writeSchedules(app, res, server);
}

void putIdleStop(App& app, const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    // A missing "minutes" defaults to a null json value, which fails is_number_integer and gets
    // the same refusal as a wrong type.
    const json minutes = body->value("minutes", json());
    // The range check runs on the 64-bit value, so get<int> below always fits. For example, 1500
    // is refused against the limit of 24 * 60 = 1440, and -1 is refused too.
    if (!minutes.is_number_integer() || minutes.get<std::int64_t>() < 0 ||
        minutes.get<std::int64_t>() > kMaxIdleStopMinutes)
        return writeErr(res, refuse(fmt::format("자동 정지까지의 시간은 0(끔)부터 {}분 사이의 정수로 입력해 주세요",
                                                    kMaxIdleStopMinutes)));
    // The running config changes first and the idle-stop thread is woken. If Save then fails, the
    // error is answered, but the new setting stays in force in memory.
    server.updateConfig([&](ServerConfig& c) { c.idleStopMinutes = minutes.get<int>(); });
    app.idleStopChanged();
    if (auto saved = app.Save(); !saved) return writeErr(res, saved.error());
    writeSchedules(app, res, server);
}

}  // namespace bv
