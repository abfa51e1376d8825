// A Java server's players: who is online, its operator, white and ban lists
// as the game writes them (ops.json, whitelist.json, banned-players.json,
// banned-ips.json), player actions turned into console commands, and list
// entries removed by command while running or by editing the file while
// stopped.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "server/server.h"

namespace bv {

struct PlayerEntry {
    std::string name;
    std::string uuid;
    int level = 0;
    std::string reason;
    std::string created;
};

struct BannedIP {
    std::string ip;
    std::string reason;
};

// The body of a player action; every field may be missing.
struct PlayerAction {
    std::string action;
    std::string player;
    std::string item;
    long long count = 0;
    std::string mode;
    std::string reason;  // ban and kick reason, or the message of msg
    std::string target;  // tp destination, or the address of pardon-ip
};

// A list file read as the game writes it: entries sorted by name ignoring
// case. A missing file is an empty list; a file that is not a JSON list is an error.
Result<std::vector<PlayerEntry>> readPlayerList(const std::filesystem::path& path);
// banned-ips.json in file order.
Result<std::vector<BannedIP>> readBannedIps(const std::filesystem::path& path);

// The console command for an action, or why it is refused. Nothing with a
// line break or a control character, no name that is not a player name or
// target selector, and no reason with a formatting code gets through.
Result<std::string> playerCommand(const PlayerAction& action);

// The file of a list key (ops, whitelist, banned, bannedIps); empty when unknown.
std::string listFileName(std::string_view list);

// Removes every entry named `name` (ignoring case), or whose ip is `name`,
// from the list file in `dir`. Entries kept keep all their fields. A file that
// is not a JSON list of objects is left alone and refused.
Status removeFromListFile(const std::filesystem::path& dir, std::string_view list, std::string_view name);

// A Bedrock server keeps its players in other files and takes other
// commands; the program's start-up sets how.
struct BedrockPlayers {
    std::function<std::string(Server&)> data;
    std::function<Result<std::string>(const PlayerAction&)> command;
    std::function<Status(Server&, std::string_view list, std::string_view name)> remove;
};
void setBedrockPlayers(BedrockPlayers players);

// What the players route answers for a Java server, encoded as the API
// writes JSON.
std::string playerData(Server& server);
// Sends the action's command; the command sent.
Result<std::string> runPlayerAction(Server& server, const PlayerAction& action);
// By command while running, by editing the list file while stopped.
Status removePlayer(Server& server, std::string_view list, std::string_view name);

}  // namespace bv
