// The ports a server listens on, and the port mappings a router needs so
// that friends on the internet reach it.
#pragma once

#include <string>
#include <vector>

namespace bv {

class Server;

struct ListenPorts {
    int gameTcp = 0;  // a Java server's port; 0 for Bedrock
    int bedrock = 0;  // a Bedrock server's port, Geyser's on crossplay (19132 by default), else 0
};

struct UpnpPort {
    int port = 0;
    std::string proto;  // "TCP" or "UDP"
    auto operator<=>(const UpnpPort&) const = default;
};

ListenPorts listenPorts(const Server& server);
// In this order: the game port over TCP, the Bedrock port over TCP (when it
// differs from the game port) and UDP, and a crossplay server's separate
// WebRTC port over UDP.
std::vector<UpnpPort> forwardPorts(const Server& server);

}  // namespace bv
