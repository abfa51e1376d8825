// Network troubles a server's console reveals (the Bedrock transport, the
// external signalling service, Geyser's NetherNet), explained once a minute
// at most, and which transport a Bedrock server uses.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

struct NetHint {
    std::string key;   // "nxs-ok", "nxs-fail", "nn-fail", "nn-off", "bds-raknet"
    std::string text;  // the console line that explains it
};
// The hint a line triggers, if any (the first of the table that applies).
std::optional<NetHint> netHintFor(std::string_view line);

// Notes the sighting of `key` at `now`; true when its explanation is due
// (never shown, or last seen a minute or more ago). Every sighting renews
// the time, so a trigger that keeps repeating is shown once.
using HintTimes = std::map<std::string, std::chrono::steady_clock::time_point>;
bool hintDue(HintTimes& seen, const std::string& key, std::chrono::steady_clock::time_point now);

// Bedrock builds from 1.26.50 on speak NetherNet unless server.properties
// asks for the old RakNet transport; an empty version is the newest.
bool bedrockNetherNet(const std::string& version, const std::string& transport);
// RakNet asked of a build that newer game clients can no longer reach by it.
bool bedrockOldTransport(const std::string& version, const std::string& transport);

}  // namespace bv
