// Automatic world backups on a per-server schedule (every 1, 3, 6, 12 or 24
// hours), made only while the server runs or when its world changed since
// the period began, so a server left off does not pile up copies of the
// same world. One thread sleeps until the next due time; settings changes wake it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "core/error.h"
#include "server/server.h"

namespace bv {

// Whether `hours` is one of the offered intervals (0 is off).
bool validAutoBackupHours(int hours);
inline constexpr int kMaxAutoBackupKeep = 100;

// Removes the oldest automatic backups beyond the newest `keep`; manual
// backups are never touched. keep 0 removes nothing.
void pruneAutoBackups(Server& server, int keep);

class AutoBackups {
public:
    using ListServers = std::function<std::vector<std::shared_ptr<Server>>()>;
    // `hour` is the length of one hour of the schedule; tests shorten it.
    explicit AutoBackups(ListServers list, std::chrono::milliseconds hour = std::chrono::hours(1));
    ~AutoBackups();
    AutoBackups(const AutoBackups&) = delete;
    AutoBackups& operator=(const AutoBackups&) = delete;

    // A schedule changed: look again now.
    void wake();

private:
    using Time = std::chrono::system_clock::time_point;
    void run(std::stop_token stop);
    // Starts what is due; the next time anything is due.
    Time pass();

    ListServers list_;
    std::chrono::milliseconds hour_;
    std::mutex mu_;
    std::condition_variable_any cv_;
    bool woken_ = false;
    std::map<std::string, Time> periodStart_;  // used by the scheduler thread only
    std::jthread thread_;
};

}  // namespace bv
