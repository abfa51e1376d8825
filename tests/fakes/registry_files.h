// Small manager.json fixtures.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace bv::test {

// A server record as manager.json holds it; `extra` keys are merged in.
inline nlohmann::json serverRecord(const std::string& id, const std::string& type = "paper",
                                   nlohmann::json extra = nlohmann::json::object()) {
    nlohmann::json r = {{"id", id},         {"name", "서버 " + id}, {"type", type},    {"mcVersion", "1.21.4"},
                        {"dir", "servers/" + id}, {"minRam", 1024},  {"maxRam", 2048}, {"autoRestart", true},
                        {"installed", true},      {"eula", true},    {"port", 25565}};
    r.update(extra);
    return r;
}

// What a server record needs to run the fake game server on `port`.
inline nlohmann::json fakeGameServerSettings(int port) {
    return {{"launch", {"-jar", BV_FAKE_GAME_SERVER_JAR}}, {"javaPath", "java"}, {"javaMajor", 17},
            {"port", port}, {"minRam", 64}, {"maxRam", 256}};
}

inline nlohmann::json registryFile(const std::vector<nlohmann::json>& servers, nlohmann::json extra = {
                                       {"defaultPortDone", true}, {"whitelistFixed", true}}) {
    nlohmann::json doc = {{"servers", servers}};
    doc.update(extra);
    return doc;
}

}  // namespace bv::test
