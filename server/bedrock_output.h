// The rules that read a Bedrock server's output lines, as plain functions
// over the state they change (Server::parseLine applies them under its
// mutex), and the file of players the server has seen with their XUIDs.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/output.h"

namespace bv {

// "Server started." ends the start.
bool isBedrockReadyLine(std::string_view line);

// The names of a `list` answer: split at commas, trimmed, empty ones dropped.
std::vector<std::string> splitBedrockNames(std::string_view text);

struct BedrockPlayerChange {
    bool changed = false;
    // A join with both a name and an XUID: who to remember.
    std::string joinedName;
    std::string joinedXuid;
};

// Applies a join, leave or `list` answer to the table. `listCapture` says the
// previous line was a player count without names, so this line is the list;
// it is set again when this line is such a count.
BedrockPlayerChange applyBedrockPlayerLine(PlayerTable& players, bool& listCapture, std::string_view line,
                                           std::chrono::system_clock::time_point now);

// The explanation of a failed start this line points to: the port taken, or
// a world saved by a newer game (only while starting).
std::optional<std::string> diagnoseBedrockLine(std::string_view line, bool starting, int port);

// The players a server has seen, XUID to the last name, in
// .rovo-players.json of its folder. Every read and write of such a file
// holds knownPlayersMutex().
std::mutex& knownPlayersMutex();
std::filesystem::path knownPlayersPath(const std::filesystem::path& serverFolder);
std::map<std::string, std::string> knownPlayers(const std::filesystem::path& serverFolder);
// Writes the file only when the pair is new.
void rememberPlayer(const std::filesystem::path& serverFolder, const std::string& xuid, const std::string& name);

}  // namespace bv
