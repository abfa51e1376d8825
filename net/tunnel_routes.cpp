/*
 * HTTP handlers for the tunnel status, router port mappings by UPnP, and the playit tunnel
 * process. postUpnpOpen refreshes the server's ports from its files and asks the router for every
 * forwardPorts mapping. It then adds the ports and the addresses players type to the router's
 * answer. The playit start and update handlers hand their work to a background task and answer at
 * once.
 */
#include "net/tunnel_routes.h"

#include "api/object_body.h"
#include "api/writers.h"
#include "net/crossplay.h"
#include "net/reach.h"
#include "net/server_ports.h"
#include "server/server.h"

namespace bv {

using ojson = nlohmann::ordered_json;

void getTunnel(Tunnels& tunnels, const httplib::Request&, httplib::Response& res) { writeJSON(res, tunnels.status()); }

void postUpnpOpen(Tunnels& tunnels, const FindServer& find, const httplib::Request& req, httplib::Response& res) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    auto server = find(bodyText(*body, "serverId"));
    if (!server) return writeErr(res, Error("서버를 찾을 수 없습니다").tag(NotFound{}));
    // A directly connected computer has no router to open ports on, so the request is refused as a
    // bad request.
    if (tunnels.isDirect(*server))
        return writeErr(res, Error("이 컴퓨터는 공유기 없이 인터넷에 직접 연결되어 있습니다. 포트를 열 필요가 없고, 열어 줄 "
                                   "공유기도 없습니다. 친구는 '주소와 접속 확인'의 주소로 바로 접속할 수 있습니다")
                                 .tag(BadRequest{}));
    // Ports follow the files: a transport or Geyser port changed by hand counts.
    if (server->isBedrock())
        server->refreshBedrockTransport();
    else
        refreshCrossplay(*server);
    // Read after the refresh, so the mappings and addresses use the current ports.
    const ListenPorts listen = listenPorts(*server);
    const std::vector<UpnpPort> ports = forwardPorts(*server);
    auto opened = tunnels.upnpOpen(ports, server->config().name);
    if (!opened) return writeErr(res, opened.error());
    ojson out = std::move(*opened);
    ojson list = ojson::array();
    for (const auto& p : ports) list.push_back(ojson{{"port", p.port}, {"proto", p.proto}});
    out["ports"] = std::move(list);
    // The router's outside IP from upnpOpen's answer becomes the host of the addresses.
    const std::string outside = out["externalIP"].get<std::string>();
    const auto at = [&](int port, bool bedrock) { return hostPortText(outside, port, bedrock); };
    if (server->isBedrock()) {
        out["address"] = at(listen.bedrock, true);
    } else {
        out["address"] = at(listen.gameTcp, false);
        // A crossplay Java server also gets a Bedrock address on its Geyser port.
        if (listen.bedrock > 0) out["addressBedrock"] = at(listen.bedrock, true);
    }
    writeJSON(res, out);
}

void postUpnpClose(Tunnels& tunnels, const httplib::Request& req, httplib::Response& res) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const auto port = body->find("port");
    // Range-checked as a 64-bit integer before narrowing to int, so an oversized value cannot wrap
    // into range.
    if (port == body->end() || !port->is_number_integer() || port->get<int64_t>() < 1 || port->get<int64_t>() > 65535)
        return writeErr(res, badRequest("포트 번호(1~65535)가 필요합니다"));
    if (auto removed = tunnels.upnpRemove(port->get<int>(), bodyText(*body, "proto")); !removed)
        return writeErr(res, removed.error());
    writeJSON(res, ok());
}

void postPlayitStart(Tunnels& tunnels, const httplib::Request&, httplib::Response& res) {
    // startPlayit's result is discarded and ok is answered before it finishes. The task holds
    // tunnels by reference, so tunnels must outlive it.
    tunnels.runInBackground([&tunnels] { (void)tunnels.startPlayit(); });
    writeJSON(res, ok());
}

void postPlayitStop(Tunnels& tunnels, const httplib::Request&, httplib::Response& res) {
    // Unlike start and update, stopping runs inside the request itself.
    tunnels.stopPlayit();
    writeJSON(res, ok());
}

void postPlayitUpdate(Tunnels& tunnels, const httplib::Request&, httplib::Response& res) {
    tunnels.runInBackground([&tunnels] { (void)tunnels.updatePlayit(); });
    writeJSON(res, ok());
}

}  // namespace bv
