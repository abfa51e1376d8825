// The loopback HTTP server of the user interface. Two levels of routing:
// paths below /api/ pass the guard (Host and token, api/guard.h) and go to
// the Router; every other path is a front-end file (api/static_files.h).
//
// Tuned for a browser on the same machine: no Nagle delay, long kept-alive
// connections, a thread for every connection (an event stream holds its
// thread for as long as the page is open), and no write time-out short enough
// to cut an event stream. Bounded against other local processes: a limited
// number of connections, 15 s for a whole request header and a cap on its
// bytes (api/connection_limits.h).
//
// The page gets the token without it ever being in an address another
// program sees: the address carries a one-time code (issueCode()) that the
// page trades through POST /api/session {"code"} -> {"token"}. That route
// needs no token, only the Host check. POST /api/session/code (with the
// token) mints a new code, for a second launch that opens the page again.
//
//   ApiServer server(token, router);
//   Result<int> port = server.bind();
//   server.start([](const Error& e) { log("http: {}", e.message()); });
//   ...
//   server.stop();
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <httplib.h>

#include "api/connection_limits.h"
#include "api/router.h"
#include "api/session_codes.h"
#include "api/static_files.h"
#include "core/error.h"

namespace bv {

// The connection limits (defaults in ConnectionLimits) plus what the API adds.
struct ApiServerOptions : ConnectionLimits {
    // How long a code from issueCode() can be traded for the token.
    std::chrono::milliseconds codeLifetime{std::chrono::seconds(60)};
    // Serve the front-end from this folder instead of the embedded copy.
    std::filesystem::path webDir = webDirFromEnvironment();
};

class ApiServer {
public:
    // Called on the server's thread when serving ends for any reason other
    // than stop().
    using ErrorHook = std::function<void(const Error&)>;

    // The router must outlive the server; it is not changed once started.
    ApiServer(std::string token, const Router& router, ApiServerOptions options = {});
    ~ApiServer();
    ApiServer(const ApiServer&) = delete;
    ApiServer& operator=(const ApiServer&) = delete;

    // Listens on 127.0.0.1 at a port the system picks; returns the port.
    Result<int> bind();
    // Serves on a thread of its own; bind() first.
    Status start(ErrorHook onError = {});
    // Stops accepting, ends open event streams (within about a second) and
    // waits for every connection's thread. Idempotent.
    void stop();

    int port() const { return port_; }

    // A one-time code for the page's address.
    std::string issueCode() { return codes_.issue(); }

private:
    void handle(const httplib::Request& req, httplib::Response& res,
                const httplib::ContentReader* body);
    // The two /api/session routes; false when the request is for neither.
    bool handleSession(const httplib::Request& req, httplib::Response& res,
                       const httplib::ContentReader* body);

    std::string token_;
    const Router& router_;
    ApiServerOptions options_;
    StaticFiles files_;
    SessionCodes codes_;
    std::unique_ptr<LimitedHttpServer> http_;
    std::thread thread_;
    int port_ = 0;
    socket_t listenSocket_ = INVALID_SOCKET;
    std::atomic<bool> stopping_{false};
};

}  // namespace bv
