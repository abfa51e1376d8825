/*
 * Builds a fake tunnel-agent script and serves it from a local HTTP server, together with a
 * release record that describes it. serve registers both routes on http_, downloads() counts
 * fetches of the agent path, and env() hands the program the two URLs to use instead of the real
 * service.
 */
#include "tests/fakes/fake_playit.h"

#include "core/digest.h"

namespace bv::test {

namespace {
constexpr const char* kAgentPath = "/download/playit-linux-amd64";
}

std::string fakePlayitAgent(const std::string& version) {
    // The script exits 0 on TERM or INT, so killing it reads as a clean stop. It prints an ANSI
    // colour sequence, a line redrawn with a carriage return and erase-line, and an OSC 8
    // hyperlink around kPlayitClaim.
    return "#!/bin/sh\n"
           "trap 'exit 0' TERM INT\n"
           "printf '\\033[1;32mplayit agent " + version + "\\033[0m\\n'\n"
           "printf 'starting\\r\\033[2Kconnecting\\n'\n"
           "printf 'Visit link to setup \\033]8;;" + std::string(kPlayitClaim) + "\\007here\\033]8;;\\007\\n'\n"
           "while :; do sleep 1; done\n";
}

std::string sha256Hex(const std::string& bytes) {
    Digest d(DigestAlgo::Sha256);
    d.update(bytes.data(), bytes.size());
    return d.hexFinal();
}

void FakePlayitRelease::serve(const std::string& agent, const nlohmann::json& digest,
                              std::chrono::milliseconds chunkDelay) {
    nlohmann::json asset = {{"name", "playit-linux-amd64"}, {"size", agent.size()}};
    if (!digest.is_null()) asset["digest"] = digest;
    // A second asset with an all-zero digest is listed before the real one, so a client has to
    // pick the agent by name, not by position.
    const nlohmann::json other = {{"name", "playit-windows-x86_64-signed.exe"}, {"digest", "sha256:" + std::string(64, '0')}};
    http_.replyJSON("/release", nlohmann::json{{"tag_name", "v0.16.0"}, {"assets", {other, asset}}}.dump());
    FakeReply reply;
    reply.body = agent;
    // The agent is sent 16 bytes at a time with chunkDelay between chunks, so a test can stretch a
    // download out.
    reply.chunkSize = 16;
    reply.chunkDelay = chunkDelay;
    http_.reply(kAgentPath, reply);
}

void FakePlayitRelease::serve(const std::string& agent, std::chrono::milliseconds chunkDelay) {
    serve(agent, "sha256:" + sha256Hex(agent), chunkDelay);
}

int FakePlayitRelease::downloads() const { return http_.hits(kAgentPath); }

std::map<std::string, std::string> FakePlayitRelease::env() const {
    return {{"BV_PLAYIT_DOWNLOAD_URL", http_.url(kAgentPath)}, {"BV_PLAYIT_RELEASE_API_URL", http_.url("/release")}};
}

}  // namespace bv::test
