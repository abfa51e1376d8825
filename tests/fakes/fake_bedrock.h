// The Bedrock side of the outside world for tests: server archives shaped
// like the maker's (the fake server as bedrock_server at the root with the
// library it needs, the settings and lists), the download-links service,
// the official download location and the community version list, all on
// one loopback server.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/fakes/archive_builder.h"
#include "tests/fakes/fake_http_server.h"

namespace bv::test {

// What the maker's archive holds: bedrock_server (executable),
// libfake_bedrock_support.so, fake-version.txt naming `version`,
// server.properties, allowlist.json and permissions.json.
std::vector<ArchiveItem> fakeBedrockItems(const std::string& version);
void writeFakeBedrockZip(const std::filesystem::path& path, const std::string& version);

class FakeBedrockService {
public:
    FakeBedrockService();

    FakeHttpServer& http() { return http_; }
    // The archive's path below the download location.
    static std::string archivePath(const std::string& version);
    // Serves the version's archive (the usual items, or `items`) and, when
    // `latest`, names it as the Linux (and Windows) link.
    void publish(const std::string& version, bool latest = true);
    void publishItems(const std::string& version, const std::vector<ArchiveItem>& items, bool latest = true);
    // A links answer of the given body (for broken ones).
    void setLinks(const std::string& json);
    // The community list of older versions for this system.
    void setOlder(const std::vector<std::string>& versions);

    // BV_BEDROCK_* pointing here, for AppProcess or setenv.
    std::map<std::string, std::string> env() const;

private:
    FakeHttpServer http_;
};

}  // namespace bv::test
