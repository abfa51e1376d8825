// The registry: the table of managed servers and their display order, saved
// to manager.json, and the operations that walk all servers (automatic start,
// statistics, shutdown, quit).
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <string>
#include <utility>
#include <vector>

#include "automation/scheduler.h"
#include "core/error.h"
#include "core/hub.h"
#include "core/manager_config.h"
#include "automation/webhook_notifier.h"
#include "core/one_shot.h"
#include "net/tunnels.h"
#include "provision/registrar.h"
#include "server/server.h"

namespace bv {

class IdleStop;

namespace fs = std::filesystem;

class App final : public ServerHost, public ServerRegistrar {
public:
    App(fs::path base, std::string warning);
    ~App() override;

    const fs::path& base() const override { return base_; }
    Hub& hub() override { return hub_; }
    // Writes manager.json. Saves are serialised, and each writes the table as
    // it is when its turn comes. Refused while the file on disk could not be
    // read at start (see Load).
    Status Save() override;
    void broadcastList() override;
    // An error toast and the app warning.
    void warn(const Error& error) override;

    // A file that exists but cannot be read is kept: the error is returned
    // and every Save refuses to write over it until a later Save finds it
    // readable and takes its servers in.
    Status Load();

    std::shared_ptr<Server> get(const std::string& id) const;
    std::vector<std::shared_ptr<Server>> list() const override;
    int recommendedJava(const std::string& mcVersion) override;
    Result<fs::path> javaRuntime(Server& server, int major, std::stop_token cancel) override;
    // Hands the news to the notifier, which sends what the owner chose.
    void tell(Server& server, ServerNews news, const std::string& detail) override;

    fs::path serverDir(const ServerConfig& config) const;
    // (absolute path, path relative to the data folder) for a new server.
    std::pair<fs::path, std::string> newServerDir(const std::string& name, const std::string& id) const override;

    // A failed save is reported through warn(): the server exists either way.
    std::shared_ptr<Server> addServer(ServerConfig config) override;
    // Both answer the save's error.
    Status removeServer(const std::string& id);
    Status reorder(const std::vector<std::string>& ids);

    int runningCount() const;
    int backgroundCount() const;

    void ShutdownAll(std::chrono::seconds timeout);
    void requestQuit();
    // From the first quit request on.
    bool quitting() const { return quitRequested_; }
    void autoStart();
    void statsLoop(std::stop_token stop);

    OneShot& quit() { return quit_; }
    Tunnels& tunnels() { return *tunnels_; }
    void setOnQuit(std::function<void()> fn);
    // Brings the program's window to the front; false when there is none
    // (the page lives in a browser).
    void setWindowShower(std::function<bool()> fn);
    bool showWindow();

    // The one scheduler of all servers' schedules.
    Scheduler& scheduler() { return *scheduler_; }
    // Replaces a server's schedules in the scheduler and in its record, and
    // saves. New schedules get an id and count from now.
    Status setSchedules(Server& server, std::vector<Schedule> schedules);
    // A server's idle-stop setting changed: the watch looks at it.
    void idleStopChanged();

    std::string warning() const;
    void setWarning(std::string warning);

    // The program's one notifier; its settings are kept in manager.json.
    WebhookNotifier& notifier() { return notifier_; }
    // Takes the settings and saves them; when the save fails the old
    // settings stay and the error is returned.
    Status setNotifySettings(const NotifySettings& settings);
    // Where the notifier's Korean lines go (manager.log); set once at start.
    void setLogLine(std::function<void(const std::string&)> fn);

private:
    fs::path configPath() const { return base_ / "manager.json"; }
    // Save with saveMu_ held.
    Status saveLocked();
    // Called with saveMu_ held: takes in the servers of a file that can be
    // read again; false (and `why`) while it still cannot.
    bool adoptUnreadFile(Error& why);
    void loadServers(const ManagerConfig& file);
    void reorderLocked(const std::vector<std::string>& ids);
    void migrateDefaultPort();
    void migrateWhitelist();
    // Copies what the scheduler knows of a server's runs into its record.
    void keepScheduleState(const std::string& id);
    // A schedule handed out ahead of its time is still set as it was (not
    // switched off, changed or deleted) and the program is not quitting.
    bool stillScheduled(const std::string& id, const Schedule& schedule) const;
    void scheduleMissed(const std::string& id, const Schedule& schedule, SystemTime dueTime);
    void loadNotifySettings(const ManagerConfig& file);
    void logLine(const std::string& line);

    const fs::path base_;
    Hub hub_;
    mutable std::mutex mu_;
    std::map<std::string, std::shared_ptr<Server>> servers_;
    std::vector<std::string> order_;
    OneShot quit_;
    std::once_flag quitOnce_;
    std::function<void()> onQuit_;
    std::function<bool()> windowShower_;
    std::atomic<bool> quitRequested_{false};
    mutable std::mutex stateMu_;  // warning_, the failures and onQuit_; taken after saveMu_
    std::string warning_;
    std::string failure_;  // the latest failure of background work
    bool failureIsSave_ = false;  // failure_ is a failed save, cleared by the next save that works
    std::string lastSaveError_;   // of the latest Save; empty when it worked
    std::mutex saveMu_;    // taken before mu_
    bool unread_ = false;  // manager.json exists but could not be read; under saveMu_
    std::atomic<bool> defaultPortDone_{false};
    std::atomic<bool> whitelistFixed_{false};
    std::function<void(const std::string&)> logLine_;  // under stateMu_
    std::mutex notifyMu_;  // one settings change at a time; taken before saveMu_
    WebhookNotifier notifier_;
    std::unique_ptr<Tunnels> tunnels_;  // before quitThread_: a quit in progress still uses it
    std::jthread quitThread_;
    SystemSchedulerClock scheduleClock_;
    SystemTimeZone scheduleZone_;
    std::unique_ptr<IdleStop> idleStop_;    // its thread calls into everything above
    std::unique_ptr<Scheduler> scheduler_;  // last: its thread calls into everything above
};

}  // namespace bv
