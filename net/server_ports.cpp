/*
 * Derives a server's listening ports from its config and crossplay settings, and from those the
 * list of router mappings to request.
 */
#include "net/server_ports.h"

#include "server/server.h"

namespace bv {

ListenPorts listenPorts(const Server& server) {
    const ServerConfig c = server.config();
    if (c.type == "bedrock") return {0, c.port};
    if (!c.crossplay) return {c.port, 0};
    const int bePort = server.crossplayNet().port;
    // Example: a Java crossplay server on 25565 whose Geyser port is unset gives {25565, 19132}.
    // forwardPorts turns that into 25565 TCP, 19132 TCP and 19132 UDP.
    return {c.port, bePort > 0 ? bePort : 19132};
}

std::vector<UpnpPort> forwardPorts(const Server& server) {
    const ListenPorts ports = listenPorts(server);
    std::vector<UpnpPort> out;
    if (ports.gameTcp > 0) out.push_back({ports.gameTcp, "TCP"});
    if (ports.bedrock > 0) {
        if (ports.bedrock != ports.gameTcp) out.push_back({ports.bedrock, "TCP"});
        out.push_back({ports.bedrock, "UDP"});
    }
    if (!server.isBedrock()) {
        const int udp = server.crossplayNet().webrtcPort;
        // Skipped when equal to the Bedrock port, whose UDP mapping is already listed.
        if (udp > 0 && udp != ports.bedrock) out.push_back({udp, "UDP"});
    }
    return out;
}

}  // namespace bv
