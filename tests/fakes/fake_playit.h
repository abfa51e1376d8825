// The tunnel agent's release service: the latest release record (with each
// file's SHA-256, as the code host publishes it) and the agent itself, which
// is a shell script of ours that prints colours, a redrawn line and a claim
// link as a terminal hyperlink, then runs until it is killed.
#pragma once

#include <chrono>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_http_server.h"

namespace bv::test {

inline constexpr const char* kPlayitClaim = "https://playit.gg/claim/4f2a9c";

std::string fakePlayitAgent(const std::string& version);
std::string sha256Hex(const std::string& bytes);

class FakePlayitRelease {
public:
    // Serves `agent` with the given digest ("sha256:<hex>"; null: none published).
    void serve(const std::string& agent, const nlohmann::json& digest, std::chrono::milliseconds chunkDelay = {});
    // Serves `agent` with its true digest.
    void serve(const std::string& agent, std::chrono::milliseconds chunkDelay = {});
    int downloads() const;
    // BV_PLAYIT_DOWNLOAD_URL and BV_PLAYIT_RELEASE_API_URL pointing here.
    std::map<std::string, std::string> env() const;

private:
    FakeHttpServer http_;
};

}  // namespace bv::test
