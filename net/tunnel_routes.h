// The HTTP side of the tunnel agent and the router's port mappings.
#pragma once

#include <httplib.h>

#include <functional>
#include <memory>
#include <string>

#include "net/tunnels.h"

namespace bv {

using FindServer = std::function<std::shared_ptr<Server>(const std::string& id)>;

void getTunnel(Tunnels& tunnels, const httplib::Request& req, httplib::Response& res);
void postUpnpOpen(Tunnels& tunnels, const FindServer& find, const httplib::Request& req, httplib::Response& res);
void postUpnpClose(Tunnels& tunnels, const httplib::Request& req, httplib::Response& res);
// The agent's start and update run in the background; they answer at once and
// their outcome shows in the tunnel status.
void postPlayitStart(Tunnels& tunnels, const httplib::Request& req, httplib::Response& res);
void postPlayitStop(Tunnels& tunnels, const httplib::Request& req, httplib::Response& res);
void postPlayitUpdate(Tunnels& tunnels, const httplib::Request& req, httplib::Response& res);

}  // namespace bv
