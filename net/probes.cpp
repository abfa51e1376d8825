/*
 * Probes a game server over the network using the platform socket helpers. Each probe parses the
 * address with splitHostPort, connects, and reports success or a parsed answer. The Java status
 * ping frames its handshake and request with the VarInt helpers, then reads into a growing buffer
 * until one whole length-prefixed packet has arrived. The Bedrock side sends a RakNet unconnected
 * ping over UDP and an HTTP GET to the NetherNet join endpoint over TCP, and bedrockAnswers tries
 * the HTTP probe before the UDP one. Sends and receives share one deadline set at the start of
 * each probe, so every step uses only the time that remains.
 */
#include "net/probes.h"

#include <algorithm>
#include <array>
#include <charconv>

#include <nlohmann/json.hpp>

#include "platform/outgoing.h"
#include "platform/platform.h"

namespace bv {

namespace {

using Clock = std::chrono::steady_clock;

// A Java client's own protocol number; servers answer the status whatever it is.
constexpr std::int32_t kPingProtocol = 769;
// Caps the declared length of the status packet; a larger length fails the ping instead of being
// buffered.
constexpr std::size_t kMaxStatusBytes = 256 * 1024;
// Passed to udpRequest together with the ping bytes and the time-out.
constexpr std::size_t kRakNetReply = 1500;
// How many body bytes netherNetProbe drains after the headers before it stops reading.
constexpr std::size_t kNetherNetBody = 65536;

// Time left until the deadline, clamped so a passed deadline gives 0 ms, never a negative wait.
std::chrono::milliseconds left(Clock::time_point deadline) {
    return std::max(std::chrono::milliseconds(0),
                    std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
}

// Sends every byte before the deadline.
bool sendAll(std::intptr_t sock, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        // Each chunk waits only for what remains of the shared deadline; a timed-out or failed
        // wait ends the send.
        if (platform::waitWritable(sock, left(deadline)) != platform::SocketWait::ready) return false;
        const auto n = platform::socketSend(sock, bytes);
        if (n <= 0) return false;
        // A partial send drops only the bytes accepted, so the next pass sends the rest.
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Appends what arrives before the deadline; false on a closed connection,
// a failure or the deadline.
bool receiveMore(std::intptr_t sock, std::string& into, Clock::time_point deadline) {
    if (platform::waitReadable(sock, left(deadline)) != platform::SocketWait::ready) return false;
    std::array<char, 4096> buf{};
    // At most 4096 bytes per call; callers loop until their own framing is complete.
    const auto n = platform::socketReceive(sock, buf);
    if (n <= 0) return false;
    into.append(buf.data(), static_cast<std::size_t>(n));
    return true;
}

// Frames a packet as the game does, with a VarInt length of the body and then the body; e.g. the
// 1-byte body 0x00 becomes 0x01 0x00.
std::string packet(std::string_view body) { return encodeVarInt(static_cast<std::int32_t>(body.size())) + std::string(body); }

Result<JavaStatus> decodeStatus(std::string_view text) {
    // Parsing with exceptions off yields a discarded value on bad text, which fails the is_object
    // test below.
    const auto doc = nlohmann::json::parse(text, nullptr, false);
    if (!doc.is_object()) return fail("상태 응답이 JSON이 아닙니다");
    JavaStatus out;
    // Every field is optional and type-checked; a missing or wrongly typed one keeps the
    // JavaStatus default (empty or 0) instead of failing the ping.
    if (const auto v = doc.find("version"); v != doc.end() && v->is_object()) {
        if (v->contains("name") && (*v)["name"].is_string()) out.version = (*v)["name"];
        if (v->contains("protocol") && (*v)["protocol"].is_number_integer()) out.protocol = (*v)["protocol"];
    }
    if (const auto p = doc.find("players"); p != doc.end() && p->is_object()) {
        if (p->contains("online") && (*p)["online"].is_number_integer()) out.players = (*p)["online"];
        if (p->contains("max") && (*p)["max"].is_number_integer()) out.maxPlayers = (*p)["max"];
    }
    return out;
}

}  // namespace

// Bracketed hosts lose their brackets. An unbracketed address with more than one colon, such as a
// bare IPv6 address, is taken whole as the host with the default port. Example: "[::1]:25566"
// gives host ::1 and port 25566; "::1" gives host ::1 and defaultPort.
std::optional<HostPort> splitHostPort(std::string_view address, int defaultPort) {
    HostPort out{std::string(address), defaultPort};
    std::string_view portText;
    if (address.starts_with('[')) {
        const size_t close = address.find(']');
        if (close == std::string_view::npos) return std::nullopt;
        out.host = std::string(address.substr(1, close - 1));
        const std::string_view rest = address.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':')) return std::nullopt;
            portText = rest.substr(1);
        }
    } else if (std::ranges::count(address, ':') == 1) {
        const size_t colon = address.find(':');
        out.host = std::string(address.substr(0, colon));
        portText = address.substr(colon + 1);
    }
    // A trailing colon with no digits still goes through from_chars, which fails on the empty
    // text, so "host:" is rejected instead of getting the default port.
    if (!portText.empty() || address.ends_with(':')) {
        int port = 0;
        const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
        // The port must be all digits with nothing after them; "25565x" or "0" yields nothing.
        if (ec != std::errc() || end != portText.data() + portText.size() || port < 1 || port > 65535) return std::nullopt;
        out.port = port;
    }
    // Empty hosts such as ":25565" or "[]" are rejected.
    if (out.host.empty()) return std::nullopt;
    return out;
}

// Works on the unsigned bit pattern, so negative values end after 5 bytes. Example: 300 gives 0xAC
// 0x02 (low 7 bits 0x2C with the continuation bit, then 2); -1 gives 0xFF 0xFF 0xFF 0xFF 0x0F.
std::string encodeVarInt(std::int32_t value) {
    auto v = static_cast<std::uint32_t>(value);
    std::string out;
    do {
        std::uint8_t byte = v & 0x7F;
        v >>= 7;
        if (v != 0) byte |= 0x80;
        out.push_back(static_cast<char>(byte));
    } while (v != 0);
    return out;
}

// The view is advanced only on success. On nullopt `bytes` is left as it was, which lets the
// status loop retry the same prefix after more data arrives.
std::optional<std::int32_t> readVarInt(std::string_view& bytes) {
    std::uint32_t value = 0;
    for (size_t i = 0; i < 5; ++i) {
        if (i >= bytes.size()) return std::nullopt;
        const auto byte = static_cast<std::uint8_t>(bytes[i]);
        value |= static_cast<std::uint32_t>(byte & 0x7F) << (7 * i);
        if ((byte & 0x80) == 0) {
            bytes.remove_prefix(i + 1);
            return static_cast<std::int32_t>(value);
        }
    }
    return std::nullopt;
}

// The Java default port 25565 applies when the address has none.
bool tcpOpen(const std::string& address, std::chrono::milliseconds timeout) {
    const auto hp = splitHostPort(address, 25565);
    return hp && platform::tcpConnect(hp->host, hp->port, timeout).has_value();
}

JavaPing javaStatusPing(const std::string& address, std::chrono::milliseconds timeout) {
    // One deadline covers send and every receive after the connect, which itself is given the full
    // time-out.
    const auto deadline = Clock::now() + timeout;
    JavaPing out;
    const auto hp = splitHostPort(address, 25565);
    if (!hp) {
        out.status = fail("주소를 읽을 수 없습니다: " + address);
        return out;
    }
    auto conn = platform::tcpConnect(hp->host, hp->port, timeout);
    if (!conn) {
        out.status = fail("연결되지 않았습니다: " + conn.error().what);
        return out;
    }
    // Set as soon as TCP succeeds, so later failures still tell the caller that the port took a
    // connection.
    out.connected = true;
    const std::intptr_t sock = conn->handle();
    // Handshake body: packet id 0, the protocol, the host as a VarInt length plus bytes, the port
    // as two big-endian bytes, then next state 1.
    std::string handshake = encodeVarInt(0) + encodeVarInt(kPingProtocol) +
                            encodeVarInt(static_cast<std::int32_t>(hp->host.size())) + hp->host;
    handshake.push_back(static_cast<char>((hp->port >> 8) & 0xFF));
    handshake.push_back(static_cast<char>(hp->port & 0xFF));
    handshake += encodeVarInt(1);
    // The handshake and the empty status request (id 0) go out in one send.
    if (!sendAll(sock, packet(handshake) + packet(encodeVarInt(0)), deadline)) {
        out.status = fail("상태 요청을 보내지 못했습니다");
        return out;
    }
    // length, packet id 0, then the JSON text with its own length.
    std::string got;
    for (;;) {
        std::string_view view = got;
        // Each pass re-reads the length from the start of the buffer, since the buffer may still
        // be short of a whole VarInt or body.
        const auto length = readVarInt(view);
        if (length) {
            // A zero, negative or oversized length fails at once, without waiting for the body.
            if (*length <= 0 || static_cast<std::size_t>(*length) > kMaxStatusBytes) {
                out.status = fail("상태 응답의 길이가 맞지 않습니다");
                return out;
            }
            if (view.size() >= static_cast<std::size_t>(*length)) {
                std::string_view body = view.substr(0, static_cast<std::size_t>(*length));
                const auto id = readVarInt(body);
                const auto textLength = readVarInt(body);
                if (!id || *id != 0 || !textLength || *textLength < 0 ||
                    static_cast<std::size_t>(*textLength) > body.size()) {
                    out.status = fail("상태 응답의 형식이 맞지 않습니다");
                    return out;
                }
                // Bytes after the JSON text inside the packet, and anything after the packet, are
                // ignored. Example: bytes 04 00 02 '{' '}' give length 4, id 0 and text "{}", so a
                // status with all defaults.
                out.status = decodeStatus(body.substr(0, static_cast<std::size_t>(*textLength)));
                return out;
            }
        } else if (view.size() >= 5) {
            out.status = fail("상태 응답의 형식이 맞지 않습니다");
            return out;
        }
        if (!receiveMore(sock, got, deadline)) {
            out.status = fail("상태 응답이 오지 않았습니다");
            return out;
        }
    }
}

std::string rakNetPing(std::uint64_t unixMillis) {
    static constexpr std::array<std::uint8_t, 16> kOfflineMessage = {0x00, 0xFF, 0xFF, 0x00, 0xFE, 0xFE, 0xFE, 0xFE,
                                                                      0xFD, 0xFD, 0xFD, 0xFD, 0x12, 0x34, 0x56, 0x78};
    static constexpr std::array<std::uint8_t, 8> kClientId = {0x13, 0x37, 0x00, 0x00, 0x00, 0x00, 0x4D, 0x43};
    // 33 bytes in all: 0x01, the timestamp as 8 big-endian bytes, then the fixed 16-byte and
    // 8-byte tables.
    std::string out(1, '\x01');
    for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>((unixMillis >> shift) & 0xFF));
    out.append(kOfflineMessage.begin(), kOfflineMessage.end());
    out.append(kClientId.begin(), kClientId.end());
    return out;
}

bool bedrockPing(const std::string& address, std::chrono::milliseconds timeout) {
    const auto hp = splitHostPort(address, 19132);
    if (!hp) return false;
    // Each of the two attempts gets a fresh timestamp and the full time-out, so a silent server
    // costs about twice the time-out.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::system_clock::now().time_since_epoch());
        auto reply = platform::udpRequest(hp->host, hp->port, rakNetPing(static_cast<std::uint64_t>(now.count())),
                                          timeout, kRakNetReply);
        // Only the first byte of the reply is checked.
        if (reply && !reply->empty() && static_cast<std::uint8_t>((*reply)[0]) == 0x1C) return true;
    }
    return false;
}

bool netherNetProbe(const std::string& address, std::chrono::milliseconds timeout) {
    const auto deadline = Clock::now() + timeout;
    const auto hp = splitHostPort(address, 19132);
    if (!hp) return false;
    auto conn = platform::tcpConnect(hp->host, hp->port, timeout);
    if (!conn) return false;
    const std::intptr_t sock = conn->handle();
    // The Host header carries the address as given, port included.
    const std::string request = "GET /v1/join HTTP/1.1\r\nHost: " + address +
                                "\r\nUser-Agent: probe\r\nAccept: */*\r\nConnection: close\r\n\r\n";
    if (!sendAll(sock, request, deadline)) return false;
    // The status line, then the rest read and thrown away up to the cap.
    std::string got;
    size_t end = std::string::npos;
    // Reads until the blank line that ends the headers; more than 16 KiB without it, a close, or
    // the deadline fails the probe.
    while ((end = got.find("\r\n\r\n")) == std::string::npos) {
        if (got.size() > 16 * 1024 || !receiveMore(sock, got, deadline)) return false;
    }
    int status = 0;
    if (!got.starts_with("HTTP/1.") || got.size() < 12) return false;
    // The status code is the three characters after "HTTP/1.x "; e.g. "HTTP/1.1 204 No Content"
    // gives 204.
    const auto [p, ec] = std::from_chars(got.data() + 9, got.data() + 12, status);
    if (ec != std::errc() || p != got.data() + 12) return false;
    // Body bytes that arrived together with the headers count toward the drain limit.
    size_t body = got.size() - end - 4;
    while (body < kNetherNetBody) {
        if (platform::waitReadable(sock, left(deadline)) != platform::SocketWait::ready) {
            // Reaching the deadline while draining fails the probe even on a 2xx status. A wait
            // that ends any other way, or a close, stops draining and keeps the status.
            if (left(deadline).count() == 0) return false;
            break;
        }
        std::array<char, 4096> buf{};
        const auto n = platform::socketReceive(sock, buf);
        if (n <= 0) break;
        body += static_cast<size_t>(n);
    }
    return status >= 200 && status <= 299;
}

bool bedrockAnswers(const std::string& address, std::chrono::milliseconds timeout) {
    // Short-circuits, so a NetherNet answer skips the UDP ping; the worst case is the HTTP probe's
    // time-out plus both ping attempts.
    return netherNetProbe(address, timeout) || bedrockPing(address, timeout);
}

}  // namespace bv
