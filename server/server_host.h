// What a server needs back from the registry that owns it. The registry
// implements this, so server/ never includes app/app.h.
#pragma once

#include <filesystem>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "core/error.h"

namespace bv {

class Hub;
class Server;

// What happened to a server that its owner may want to hear of.
enum class ServerNews {
    Started,
    Stopped,
    Crashed,    // detail: the diagnosis line
    Restarted,  // up again after a crash
    GaveUp,     // crashed too often: no more automatic restarts
    BackupDone,
    BackupFailed,  // detail: the reason
    PlayerJoined,  // detail: the player's name
    PlayerLeft,
};

class ServerHost {
public:
    virtual ~ServerHost() = default;
    virtual const std::filesystem::path& base() const = 0;  // the data folder
    virtual Hub& hub() = 0;
    virtual Status Save() = 0;
    virtual void broadcastList() = 0;
    // For work no request waits for: the failure reaches the user as an
    // error toast and the app warning.
    virtual void warn(const Error& error) = 0;
    // Save() from such work, its failure reported through warn().
    void saveOrWarn() {
        if (auto saved = Save(); !saved) warn(saved.error());
    }
    // Every server in display order (a snapshot).
    virtual std::vector<std::shared_ptr<Server>> list() const = 0;
    // The Java major version a game version runs on (may ask the version
    // service once, then remembers).
    virtual int recommendedJava(const std::string& mcVersion) = 0;
    // The launcher of the managed Java runtime `major`, downloaded first when
    // it is missing: the download shows as the server's progress and console
    // lines, and ends early once `cancel` is stopped.
    virtual Result<std::filesystem::path> javaRuntime(Server& server, int major, std::stop_token cancel) = 0;
    // Called on the server's own threads with none of its locks held; must
    // not wait for anything.
    virtual void tell(Server& server, ServerNews news, const std::string& detail) {
        (void)server, (void)news, (void)detail;
    }
};

}  // namespace bv
