/*
 * Holds the server table (servers_ by id plus order_ for display order, both under mu_) and the
 * shared services, wiring the hub, notifier, tunnels, scheduler and idle stop in the constructor
 * with callbacks back into App. Table and settings changes follow one pattern: change memory under
 * mu_, call Save, which writes the whole file under saveMu_ and records the last save error, then
 * publish the list on the hub. Warning text and callbacks live under stateMu_, apart from the
 * table lock. Quitting runs once on its own thread: retire every server, stop the active ones in
 * parallel, stop tunnels, close quit_, then call the quit callback.
 */
#include "app/app.h"

#include <condition_variable>
#include <fstream>
#include <set>
#include <sstream>

#include <fmt/format.h>

#include "app/schedule_actions.h"
#include "core/json_file.h"
#include "core/random.h"
#include "core/paths.h"
#include "core/stop_wait.h"
#include "provision/java_runtimes.h"
#include "provision/versions.h"
#include "server/properties.h"

namespace bv {

App::App(fs::path base, std::string warning)
    : base_(std::move(base)),
      warning_(std::move(warning)),
      notifier_(WebhookTimings{}, [this](const std::string& line) { logLine(line); }),
      tunnels_(std::make_unique<Tunnels>(hub_, base_)) {
    (void)notifier_.configure(defaultNotifySettings());
    SchedulerHooks hooks;
    // Schedule state is saved before the action runs; the action gets a check so that a schedule
    // edited, disabled or removed in the meantime can be abandoned.
    hooks.due = [this](const std::string& id, const Schedule& schedule) {
        keepScheduleState(id);
        if (auto server = get(id))
            runScheduledAction(std::move(server), schedule, [this, id, schedule] { return stillScheduled(id, schedule); });
    };
    hooks.missed = [this](const std::string& id, const Schedule& schedule, SystemTime dueTime) {
        scheduleMissed(id, schedule, dueTime);
    };
    // Idle stop reads the live server list through this callback each time it needs it.
    idleStop_ = std::make_unique<IdleStop>([this] { return list(); });
    scheduler_ = std::make_unique<Scheduler>(scheduleClock_, scheduleZone_, std::move(hooks),
                                             SchedulerOptions{.leadTime = scheduledActionLead});
}

App::~App() = default;

void App::idleStopChanged() { idleStop_->wake(); }

std::string App::warning() const {
    std::lock_guard lock(stateMu_);
    if (failure_.empty()) return warning_;
    // Joins the standing warning and the latest failure with a space, or gives whichever one is
    // non-empty.
    return warning_.empty() ? failure_ : warning_ + " " + failure_;
}

void App::warn(const Error& error) {
    {
        std::lock_guard lock(stateMu_);
        failure_ = error.message();
        // Marks whether the shown failure is exactly the last save error, so a later successful
        // Save can clear it.
        failureIsSave_ = failure_ == lastSaveError_;
    }
    hub_.publish("toast", nlohmann::json{{"text", error.message()}, {"type", "error"}});
}

void App::setWarning(std::string warning) {
    std::lock_guard lock(stateMu_);
    warning_ = std::move(warning);
}

void App::setOnQuit(std::function<void()> fn) {
    std::lock_guard lock(stateMu_);
    onQuit_ = std::move(fn);
}

void App::setWindowShower(std::function<bool()> fn) {
    std::lock_guard lock(stateMu_);
    windowShower_ = std::move(fn);
}

bool App::showWindow() {
    std::function<bool()> shower;
    {
        std::lock_guard lock(stateMu_);
        // The callback is copied under the lock and called after it is released, so it may call
        // back into App.
        shower = windowShower_;
    }
    return shower && shower();
}

std::shared_ptr<Server> App::get(const std::string& id) const {
    std::lock_guard lock(mu_);
    auto it = servers_.find(id);
    return it == servers_.end() ? nullptr : it->second;
}

int App::recommendedJava(const std::string& mcVersion) { return javaForMCCached(mcVersion); }

Result<fs::path> App::javaRuntime(Server& server, int major, std::stop_token cancel) {
    return ensureRuntime(
        base_, major, false, [&server](std::string text, double fraction) { server.setProgress(std::move(text), fraction); },
        [&server](std::string line) { server.console().add("sys", std::move(line)); }, cancel);
}

std::vector<std::shared_ptr<Server>> App::list() const {
    std::lock_guard lock(mu_);
    std::vector<std::shared_ptr<Server>> out;
    out.reserve(order_.size());
    // at() relies on every id in order_ having an entry in servers_; addServer and removeServer
    // change both together.
    for (const auto& id : order_) out.push_back(servers_.at(id));
    return out;
}

fs::path App::serverDir(const ServerConfig& config) const {
    fs::path d = toPath(config.dir);
    return d.is_absolute() ? d : base_ / d;
}

std::pair<fs::path, std::string> App::newServerDir(const std::string& name, const std::string& id) const {
    std::string slug;
    for (unsigned char c : name) {
        // ASCII letters, digits, '_' and '-' are kept, and each run of other bytes becomes one
        // '-'. Trimming and the 24-byte cap follow, and the id's first four characters are
        // appended: "My Server!!" with id "a1b2..." gives "servers/My-Server-a1b2".
        const bool keep = std::isalnum(c) && c < 0x80;
        if (keep || c == '_' || c == '-')
            slug += static_cast<char>(c);
        else if (slug.empty() || slug.back() != '-')
            slug += '-';
    }
    const auto first = slug.find_first_not_of('-');
    slug = first == std::string::npos ? "" : slug.substr(first, slug.find_last_not_of('-') - first + 1);
    if (slug.size() > 24) slug.resize(24);
    if (slug.empty()) slug = "server";
    const std::string rel = "servers/" + slug + "-" + id.substr(0, 4);
    return {base_ / toPath(rel), rel};
}

Status App::Save() {
    // saveMu_ makes whole saves run one after another, so two writers never interleave their
    // files.
    std::lock_guard saving(saveMu_);
    Status saved = saveLocked();
    std::lock_guard lock(stateMu_);
    lastSaveError_ = saved ? "" : saved.error().message();
    // A failed background save shown as the app warning is over once a save works.
    if (saved && failureIsSave_) {
        failure_.clear();
        failureIsSave_ = false;
    }
    return saved;
}

Status App::saveLocked() {
    // When unread_ is set and adoptUnreadFile fails, nothing is written and a LocalFailure
    // carrying the reason is returned.
    if (Error why(""); unread_ && !adoptUnreadFile(why))
        return fail(wrap("manager.json 파일을 읽을 수 없어 설정을 저장하지 않았습니다. 파일의 권한과 상태를 확인한 뒤 "
                         "다시 시도하세요: {}",
                         why)
                        .tag(LocalFailure{}));
    ManagerConfig file;
    {
        // Configs and order are copied under mu_ and written after it is released.
        std::lock_guard lock(mu_);
        for (const auto& id : order_) file.servers.push_back(servers_.at(id)->config());
        file.order = order_;
    }
    file.defaultPortDone = defaultPortDone_;
    file.whitelistFixed = whitelistFixed_;
    // Notification settings are stored only when they differ from the defaults.
    if (const NotifySettings notify = notifier_.settings(); notify != defaultNotifySettings())
        file.notifications = toJSON(notify);
    return writeJSONFile(configPath(), toJSON(file));
}

Status App::setNotifySettings(const NotifySettings& settings) {
    // notifyMu_ keeps a rollback to `before` from undoing a change made by another caller in
    // between.
    std::lock_guard changing(notifyMu_);
    const NotifySettings before = notifier_.settings();
    if (auto taken = notifier_.configure(settings); !taken) return taken;
    Status saved = Save();
    // After a failed save the notifier goes back to the old settings, so what runs matches the
    // file.
    if (!saved) (void)notifier_.configure(before);
    return saved;
}

void App::tell(Server& server, ServerNews news, const std::string& detail) {
    static constexpr auto event = [](ServerNews n) {
        switch (n) {
            case ServerNews::Started: return NotifyEvent::Started;
            case ServerNews::Stopped: return NotifyEvent::Stopped;
            case ServerNews::Crashed: return NotifyEvent::Crashed;
            case ServerNews::Restarted: return NotifyEvent::Restarted;
            case ServerNews::GaveUp: return NotifyEvent::GaveUp;
            case ServerNews::BackupDone: return NotifyEvent::BackupDone;
            case ServerNews::BackupFailed: return NotifyEvent::BackupFailed;
            case ServerNews::PlayerJoined: return NotifyEvent::PlayerJoined;
            case ServerNews::PlayerLeft: return NotifyEvent::PlayerLeft;
        }
        // Reached only for a value outside the listed cases.
        return NotifyEvent::Started;
    };
    // A server coming up wakes idle stop so it looks at the list again.
    if (news == ServerNews::Started || news == ServerNews::Restarted) idleStop_->wake();
    notifier_.post({.event = event(news), .serverName = server.config().name, .detail = detail});
}

void App::setLogLine(std::function<void(const std::string&)> fn) {
    std::lock_guard lock(stateMu_);
    logLine_ = std::move(fn);
}

void App::logLine(const std::string& line) {
    std::function<void(const std::string&)> fn;
    {
        std::lock_guard lock(stateMu_);
        fn = logLine_;
    }
    if (fn) fn(line);
}

void App::broadcastList() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& s : this->list()) list.push_back(s->summary());
    // An empty table is published as null rather than [].
    if (list.empty()) list = nullptr;
    hub_.publish("servers", list);
}

std::shared_ptr<Server> App::addServer(ServerConfig config) {
    auto server = std::make_shared<Server>(*this, std::move(config));
    {
        std::lock_guard lock(mu_);
        const std::string id = server->id();
        servers_[id] = server;
        order_.push_back(id);
    }
    saveOrWarn();
    broadcastList();
    return server;
}

Status App::removeServer(const std::string& id) {
    std::shared_ptr<Server> removed;
    size_t place = 0;
    {
        std::lock_guard lock(mu_);
        if (auto found = servers_.find(id); found != servers_.end()) removed = std::move(found->second);
        servers_.erase(id);
        auto it = std::find(order_.begin(), order_.end(), id);
        // When the id is absent, place equals order_.size(), which the clamp below keeps in range.
        place = static_cast<size_t>(it - order_.begin());
        if (it != order_.end()) order_.erase(it);
    }
    Status saved = Save();
    // A removal that could not be saved did not happen: the file still lists
    // the server, so the table does too, in the same place.
    if (!saved && removed) {
        std::lock_guard lock(mu_);
        servers_.emplace(id, removed);
        order_.insert(order_.begin() + static_cast<std::ptrdiff_t>(std::min(place, order_.size())), id);
    }
    // The scheduler forgets the server only once the removal is on disk.
    if (saved) scheduler_->removeServer(id);
    broadcastList();
    return saved;
}

Status App::setSchedules(Server& server, std::vector<Schedule> schedules) {
    const SystemTime now = scheduleClock_.now();
    for (auto& s : schedules) {
        // New schedules get a random id and a creation time floored to whole seconds; existing
        // ones keep theirs.
        if (s.id.empty()) s.id = randomHex(8);
        if (!s.created) s.created = std::chrono::floor<std::chrono::seconds>(now);
    }
    const std::string id = server.id();
    scheduler_->setSchedules(id, std::move(schedules));
    // The config stores the schedules as the scheduler holds them after setSchedules.
    server.updateConfig([&](ServerConfig& c) { c.schedules = schedulesToJSON(scheduler_->schedules(id)); });
    return Save();
}

bool App::stillScheduled(const std::string& id, const Schedule& schedule) const {
    if (quitting()) return false;
    for (const Schedule& now : scheduler_->schedules(id))
        if (now.id == schedule.id) return now.enabled && now.action == schedule.action && now.timing == schedule.timing;
    return false;
}

void App::keepScheduleState(const std::string& id) {
    const auto server = get(id);
    if (!server) return;
    server->updateConfig([&](ServerConfig& c) { c.schedules = schedulesToJSON(scheduler_->schedules(id)); });
    if (auto saved = Save(); !saved) warn(saved.error());
}

namespace {

std::string_view actionLabel(ScheduleAction action) {
    switch (action) {
    case ScheduleAction::restart: return "재시작";
    case ScheduleAction::stop: return "정지";
    case ScheduleAction::start: return "시작";
    case ScheduleAction::backup: return "백업";
    case ScheduleAction::command: return "콘솔 명령어";
    }
    return "";
}

}  // namespace

void App::scheduleMissed(const std::string& id, const Schedule& schedule, SystemTime dueTime) {
    if (const auto server = get(id)) {
        using namespace std::chrono;
        // The due time is shifted by the zone offset, floored to minutes and split into date and
        // clock time: 23:30 UTC with a +9 h offset reads as 08:30 on the next day.
        const auto local = floor<minutes>(dueTime + scheduleZone_.utcOffset(dueTime));
        const auto day = floor<days>(local);
        const year_month_day ymd{day};
        const hh_mm_ss hms{local - day};
        server->console().add(
            "sys", fmt::format("예약된 {} 작업({:04}-{:02}-{:02} {:02}:{:02})을 실행하지 못했습니다. 그 시각에 "
                               "프로그램이 꺼져 있었거나 컴퓨터가 잠자기 상태였습니다. 다음 예약 시각에 다시 "
                               "실행됩니다",
                               actionLabel(schedule.action), static_cast<int>(ymd.year()),
                               static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                               hms.hours().count(), hms.minutes().count()));
    }
    // State is saved even when the server no longer exists.
    keepScheduleState(id);
}

void App::reorderLocked(const std::vector<std::string>& ids) {
    std::vector<std::string> next;
    std::set<std::string> taken;
    // Known ids come first in the order given, with unknown ids and duplicates skipped; the rest
    // keep their old order. Order [a, b, c] with ids [c, x, c] gives [c, a, b].
    for (const auto& id : ids)
        if (servers_.contains(id) && taken.insert(id).second) next.push_back(id);
    for (const auto& id : order_)
        if (taken.insert(id).second) next.push_back(id);
    order_ = std::move(next);
}

Status App::reorder(const std::vector<std::string>& ids) {
    {
        std::lock_guard lock(mu_);
        reorderLocked(ids);
    }
    // Unlike removeServer, a failed save leaves the new order in memory.
    Status saved = Save();
    broadcastList();
    return saved;
}

int App::runningCount() const {
    int n = 0;
    for (const auto& s : list())
        if (s->isActive()) ++n;
    return n;
}

int App::backgroundCount() const {
    int n = 0;
    for (const auto& s : list())
        if (s->isActive() || s->status() == status::kInstalling || !s->busy().empty()) ++n;
    return n;
}

void App::ShutdownAll(std::chrono::seconds timeout) {
    std::vector<std::jthread> stops;
    // Every server is retired before any stop begins, so none is restarted while the others stop.
    for (const auto& server : list()) server->retire();  // no restart comes back while we stop
    for (const auto& server : list())
        if (server->isActive()) stops.emplace_back([server, timeout] { server->stopAndWait(timeout); });
    // Destroying the jthreads joins them, so every stop has returned before tunnels go down.
    stops.clear();  // every server has stopped
    tunnels_->stopAll();
}

void App::requestQuit() {
    // Set on every call, before the once-only shutdown starts.
    quitRequested_ = true;
    std::call_once(quitOnce_, [this] {
        // The shutdown runs on its own thread so requestQuit returns at once; each server gets up
        // to 90 seconds.
        quitThread_ = std::jthread([this] {
            ShutdownAll(std::chrono::seconds(90));
            quit_.close();
            std::function<void()> onQuit;
            {
                std::lock_guard lock(stateMu_);
                onQuit = onQuit_;
            }
            if (onQuit) onQuit();
        });
    });
}

void App::autoStart() {
    for (const auto& server : list()) {
        const ServerConfig c = server->config();
        // Starts only installed, stopped servers marked for auto start, each on a detached thread
        // whose result is discarded.
        if (c.autoStart && c.installed && server->status() == status::kStopped)
            std::thread([server] { (void)server->Start(); }).detach();
    }
}

void App::statsLoop(std::stop_token stop) {
    // Updates every server's stats every two seconds until the stop token is requested.
    while (waitUnlessStopped(stop, std::chrono::seconds(2)))
        for (const auto& server : list()) server->updateStats();
}

}  // namespace bv
