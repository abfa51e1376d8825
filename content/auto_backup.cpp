/*
 * Runs the automatic backups from one thread. run loops over pass, which walks the listed servers
 * and works out when each one's current period began. When the period is over and the server is
 * active or its world changed, pass starts a backup through Backup, then returns the earliest next
 * due time for run to sleep until. periodStart_ carries each server's period start from one pass
 * to the next, and pruneAutoBackups trims older automatic backups once a new one is written.
 */
#include "content/auto_backup.h"

#include <optional>

#include <algorithm>

#include "content/backups.h"
#include "content/worlds.h"

namespace bv {

namespace fs = std::filesystem;

namespace {

using Time = std::chrono::system_clock::time_point;

// Brings a file's write time onto system_clock so it compares with period starts.
Time fileTime(const fs::file_time_type& t) {
    return std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
}

// Whether any file of the active world was written after `since`.
bool worldChangedSince(const Server& server, Time since) {
    const fs::path root = worldsRoot(server);
    for (const auto& folder : worldDirs(server)) {
        std::error_code ec;
        // A folder that cannot be walked stops only its own walk, and a file whose time cannot be
        // read is not taken as a change.
        for (fs::recursive_directory_iterator it(root / folder, fs::directory_options::skip_permission_denied, ec), end;
             !ec && it != end; it.increment(ec)) {
            std::error_code timeError;
            const auto written = it->last_write_time(timeError);
            if (!timeError && fileTime(written) > since) return true;
        }
    }
    return false;
}

}  // namespace

bool validAutoBackupHours(int hours) {
    return hours == 0 || hours == 1 || hours == 3 || hours == 6 || hours == 12 || hours == 24;
}

void pruneAutoBackups(Server& server, int keep) {
    if (keep <= 0) return;
    int seen = 0;
    for (const auto& info : listBackups(server)) {  // newest first
        // listBackups is newest first, so with keep 2 and automatic backups a, b, c, d the counter
        // reaches 3 and 4 at c and d, which are removed. Manual backups skip before the counter,
        // so they never use up the quota.
        if (!info.automatic || ++seen <= keep) continue;
        std::error_code ec;
        fs::remove(backupFolder(server) / info.file, ec);
    }
}

// thread_ is declared last, so every other member is ready before run starts.
AutoBackups::AutoBackups(ListServers list, std::chrono::milliseconds hour)
    : list_(std::move(list)), hour_(hour), thread_([this](std::stop_token stop) { run(stop); }) {}

AutoBackups::~AutoBackups() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
}

void AutoBackups::wake() {
    {
        std::lock_guard lock(mu_);
        woken_ = true;
    }
    cv_.notify_all();
}

void AutoBackups::run(std::stop_token stop) {
    std::unique_lock lock(mu_);
    while (!stop.stop_requested()) {
        // Cleared before the pass, so a wake arriving during the pass leaves woken_ true and the
        // wait below returns at once.
        woken_ = false;
        lock.unlock();
        const Time next = pass();
        lock.lock();
        cv_.wait_until(lock, stop, next, [this] { return woken_; });
    }
}

AutoBackups::Time AutoBackups::pass() {
    const Time now = std::chrono::system_clock::now();
    Time next = now + 24 * hour_;
    std::map<std::string, Time> seen;
    for (const auto& server : list_()) {
        const ServerConfig config = server->config();
        if (!validAutoBackupHours(config.autoBackupHours) || config.autoBackupHours == 0) continue;
        const auto period = std::chrono::duration_cast<std::chrono::system_clock::duration>(config.autoBackupHours * hour_);
        // The period runs from the newest automatic backup, across restarts too.
        std::optional<Time> newest;
        for (const auto& info : listBackups(*server))
            if (info.automatic) {
                newest = Time(std::chrono::seconds(info.created));
                break;
            }
        const auto known = periodStart_.find(config.id);
        // With no remembered start, the newest automatic backup is used, or else now, so a newly
        // enabled schedule first waits a full period.
        Time start = known != periodStart_.end() ? known->second : newest.value_or(now);
        if (newest) start = std::max(start, *newest);
        if (start + period <= now) {
            if (server->isActive() || worldChangedSince(*server, start)) {
                // A busy server (another backup, a restore) is tried again a little later.
                const bool started = static_cast<bool>(Backup(*server, {.automatic = true}));
                // A failed start sets start so that start + period is now plus five
                // schedule-minutes: with a one-hour period the next try comes five minutes later.
                start = started ? now : now - period + std::min<std::chrono::system_clock::duration>(period, 5 * hour_ / 60);
            } else {
                start = now;
            }
        }
        seen[config.id] = start;
        next = std::min(next, start + period);
    }
    periodStart_ = std::move(seen);
    return next;
}

}  // namespace bv
