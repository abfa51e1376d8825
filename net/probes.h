// Probes of a game server from this computer: a TCP connect, the Java status
// ping and the Bedrock unconnected ping as the game speaks them, and the
// NetherNet join endpoint of a crossplay or NetherNet Bedrock server.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

// "host:port", "[v6]:port" or a bare host (then `defaultPort`). Nothing when
// the port is not a number from 1 to 65535.
struct HostPort {
    std::string host;
    int port = 0;
};
std::optional<HostPort> splitHostPort(std::string_view address, int defaultPort);

// The game's variable-length integers: up to 5 bytes, 7 bits each, low first.
std::string encodeVarInt(std::int32_t value);
// Reads one from the front of `bytes` and drops it; nothing when it is cut
// short or longer than 5 bytes.
std::optional<std::int32_t> readVarInt(std::string_view& bytes);

// A TCP connection can be opened within the time-out (and is closed at once).
bool tcpOpen(const std::string& address, std::chrono::milliseconds timeout);

// What a Java server says about itself in answer to the status ping.
struct JavaStatus {
    std::string version;
    int protocol = 0;
    int players = 0;
    int maxPlayers = 0;
};
// The status ping: handshake with next state 1, status request, the JSON
// answer in its length-prefixed packet. `connected` tells a server that took
// the connection but refused the status (enable-status=false) from one that
// did not answer at all.
struct JavaPing {
    bool connected = false;
    Result<JavaStatus> status = fail("");
};
JavaPing javaStatusPing(const std::string& address, std::chrono::milliseconds timeout);

// The 33-byte RakNet unconnected ping sent at `unixMillis`.
std::string rakNetPing(std::uint64_t unixMillis);
// Two attempts of the RakNet unconnected ping over UDP (IPv4); true when an
// unconnected pong (0x1C) comes back.
bool bedrockPing(const std::string& address, std::chrono::milliseconds timeout);
// GET http://<address>/v1/join within the time-out: true on any 2xx status.
bool netherNetProbe(const std::string& address, std::chrono::milliseconds timeout);
// netherNetProbe, and only when it fails bedrockPing.
bool bedrockAnswers(const std::string& address, std::chrono::milliseconds timeout);

}  // namespace bv
