// The rules that read a Java server's output lines, as plain functions over
// the state they change (Server::parseLine applies them under its mutex).
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

// Players online by name, with the time each joined.
using PlayerTable = std::map<std::string, std::chrono::system_clock::time_point>;

// Applies a join, leave or `list` answer to the table; true when it changed.
bool applyPlayerLine(PlayerTable& players, std::string_view line, std::chrono::system_clock::time_point now);

// The explanation of a failed start this line points to, if any. Some rules
// only count while the server is still starting; `port` is the server's.
std::optional<std::string> diagnoseLine(std::string_view line, bool starting, int port);

}  // namespace bv
