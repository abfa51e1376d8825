// The ways friends reach a server from outside that this program runs for
// the user: the playit.gg agent (a tunnel service's program on this computer)
// and the port mappings made on the router over UPnP. Both are reported
// together as the tunnel status, published as the hub event "tunnel".
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <stop_token>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/hub.h"
#include "net/server_ports.h"
#include "platform/platform.h"

namespace bv {

class Server;

// The router's WAN connection service, as the UPnP library chose it.
struct igdClient {
    std::string controlURL;
    std::string serviceType;
    std::string localIP;  // this computer's address on the interface towards the router
};

// True for a missing or unreadable address, private ranges (10/8, 172.16/12,
// 192.168/16, fc00::/7), loopback, link-local and the carrier-grade 100.64/10
// (also written in IPv6 form).
bool isPrivateIP(const std::string& ip);

// The address's host is one of the tunnel service's address domains, or a
// name below one.
bool isPlayitHost(const std::string& address);

class Tunnels {
public:
    static constexpr std::size_t kLogLines = 120;

    Tunnels(Hub& hub, std::filesystem::path base);
    ~Tunnels();
    Tunnels(const Tunnels&) = delete;
    Tunnels& operator=(const Tunnels&) = delete;

    // ------------------------------------------------------------ status
    nlohmann::ordered_json status() const;
    void publish() const;

    // ------------------------------------------------------------ playit
    std::filesystem::path playitPath() const;
    Status startPlayit();
    void stopPlayit();
    Status updatePlayit();
    bool playitRunning() const;
    bool wantsPlayit(const std::string& address) const;
    // Started together with a server whose saved address is a tunnel address.
    void autoPlayit(Server& server);

    // ------------------------------------------------------------ UPnP
    Result<igdClient> discover();
    Result<nlohmann::ordered_json> upnpOpen(const std::vector<UpnpPort>& ports, const std::string& serverName);
    Status upnpRemove(int port, const std::string& proto);
    // The router's outside address; empty when no router answers or it fails.
    std::string routerExternalIP();

    // Work that outlives its caller (the routes answer at once); finished
    // before this object is gone.
    void runInBackground(std::function<void()> work);

    // Stops the agent (and a download of it) and removes every mapping this
    // run made. For the quit: no agent download starts afterwards.
    void stopAll();

    // Whether a server is on a computer connected straight to the internet
    // (no router to open). Start-up hands in the address check; without it
    // every computer counts as behind a router.
    void setDirectCheck(std::function<bool(Server&)> check);
    bool isDirect(Server& server) const;

    // Waits and attempts used by the agent update (shortened in tests).
    struct Timings {
        std::chrono::milliseconds waitStep{100};
        int waitSteps = 50;
        std::chrono::milliseconds deleteStep{200};
        int deleteAttempts = 10;
        std::chrono::milliseconds publishEvery{300};
    };
    void setTimings(Timings t) { timings_ = t; }

private:
    using Process = std::shared_ptr<platform::ChildProcess>;

    Status downloadPlayit();
    void watchAgent(const Process& process);
    void requestPublish();
    void publisherLoop(std::stop_token stop);
    void setPlayitError(const std::string& state, const std::string& message);

    Hub& hub_;
    const std::filesystem::path base_;
    Timings timings_;

    mutable std::mutex mu_;
    Process playit_;
    std::string playitSt_;
    std::string playitErr_;
    bool starting_ = false;  // a start is between its checks and recording its process
    std::deque<std::string> log_;
    std::map<UpnpPort, std::string> upnp_;
    std::optional<igdClient> igd_;
    std::function<bool(Server&)> directCheck_;
    struct Worker {
        std::shared_ptr<std::atomic<bool>> done;
        std::jthread thread;
    };
    std::vector<Worker> agentThreads_;
    std::stop_source quitting_;  // ends a download still running at quit

    // The agent's output is published at most every publishEvery.
    std::mutex pubMu_;
    std::condition_variable_any pubCv_;
    bool pubWanted_ = false;
    std::jthread publisher_;
};

}  // namespace bv
