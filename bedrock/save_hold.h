// A consistent copy of a running Bedrock server's world: "save hold" stops
// its writing, "save query" asks until it says which files to copy and how
// many bytes of each, and the caller sends "save resume" after copying.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace bv {

class Server;

// World file (relative to the worlds folder, "/" separators) -> bytes to copy.
using SaveList = std::map<std::string, std::int64_t>;

// "Bedrock level/db/000005.ldb:1234, Bedrock level/level.dat:2048" after a
// log stamp; nullopt when a piece is malformed or the list names no world
// database file nor level.dat.
std::optional<SaveList> parseBedrockSaveList(std::string_view text);

struct SaveHoldTimings {
    std::chrono::milliseconds tick{1500};                         // between two "save query"
    std::chrono::milliseconds deadline{std::chrono::minutes(2)};  // for the file list
};
// Tests shrink them.
SaveHoldTimings& saveHoldTimings();

struct SaveHold {
    std::optional<SaveList> files;  // set when the server named its files
    bool held = false;              // "save hold" is in force: the caller must send "save resume"
};
SaveHold bedrockSaveHold(Server& server);

}  // namespace bv
