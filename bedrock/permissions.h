// A Bedrock server's players: the allow list (allowlist.json) and the
// operators (permissions.json, by XUID, named through the players the server
// has seen), player actions as its console commands, and entries removed
// from those files.
#pragma once

#include <string>
#include <string_view>

#include "core/error.h"

namespace bv {

class Server;

// The fields of a player action the page sends; every one may be empty.
struct BedrockAction {
    std::string action;
    std::string player;
    std::string item;
    long long count = 0;
    std::string mode;
    std::string reason;
    std::string target;
};

// What the players route answers for a Bedrock server, encoded as JSON.
std::string bedrockPlayerData(Server& server);

// A selector (@a, @p[...]) unchanged, a plain name in double quotes.
Result<std::string> bedrockTarget(std::string_view text);
Result<std::string> bedrockPlayerCommand(const BedrockAction& action);

// Drops the named entries from permissions.json ("ops") or allowlist.json
// ("whitelist"); an operator whose name is unknown is named "XUID <xuid>".
Status bedrockRemoveFromList(Server& server, std::string_view list, std::string_view name);

}  // namespace bv
