/*
 * Builds fake Bedrock server archives from the fake server program and library read from their
 * build paths, and serves them from one FakeHttpServer. The same server answers the download-links
 * query and the older-versions list. publish adds an archive and, when asked, points the links
 * answer at it; env() hands the three base URLs to the program under test.
 */
#include "tests/fakes/fake_bedrock.h"

#include <nlohmann/json.hpp>

#include "tests/fakes/temp_dir.h"

namespace bv::test {

// The executable and the library are read from disk again on every call.
std::vector<ArchiveItem> fakeBedrockItems(const std::string& version) {
    return {
        fileItem("bedrock_server", readFile(BV_FAKE_BEDROCK_SERVER), 0755),
        fileItem("libfake_bedrock_support.so", readFile(BV_FAKE_BEDROCK_LIBRARY), 0644),
        fileItem("fake-version.txt", version + "\n"),
        fileItem("server.properties", "server-name=Dedicated Server\ngamemode=survival\nserver-port=19132\n"
                                      "server-portv6=19133\nallow-list=false\nlevel-name=Bedrock level\n"),
        fileItem("allowlist.json", "[]\n"),
        fileItem("permissions.json", "[]\n"),
        fileItem("bedrock_server_how_to.html", "<html>" + version + "</html>"),
    };
}

void writeFakeBedrockZip(const std::filesystem::path& path, const std::string& version) {
    writeZip(path, fakeBedrockItems(version));
}

// Starts with an empty links list, so nothing counts as the latest version until publish names
// one.
FakeBedrockService::FakeBedrockService() { setLinks(R"({"result":{"links":[]}})"); }

std::string FakeBedrockService::archivePath(const std::string& version) {
    return "/bedrockdedicatedserver/bin-linux/bedrock-server-" + version + ".zip";
}

void FakeBedrockService::publish(const std::string& version, bool latest) {
    publishItems(version, fakeBedrockItems(version), latest);
}

// The zip is written to a scratch folder, and its bytes become the reply body.
void FakeBedrockService::publishItems(const std::string& version, const std::vector<ArchiveItem>& items, bool latest) {
    TempDir scratch;
    const auto zip = scratch.path() / "server.zip";
    writeZip(zip, items);
    FakeReply reply;
    reply.body = readFile(zip);
    reply.contentType = "application/zip";
    http_.reply(archivePath(version), reply);
    if (!latest) return;
    // This method registers a reply only for the Linux archive; the Windows link is named but
    // given no reply.
    const std::string win = http_.url("/bedrockdedicatedserver/bin-win/bedrock-server-" + version + ".zip");
    nlohmann::json links = {{"result",
                             {{"links",
                               {{{"downloadType", "serverBedrockWindows"}, {"downloadUrl", win}},
                                {{"downloadType", "serverBedrockLinux"}, {"downloadUrl", http_.url(archivePath(version))}}}}}}};
    setLinks(links.dump());
}

void FakeBedrockService::setLinks(const std::string& json) { http_.replyJSON("/api/v1.0/download/links", json); }

// Both systems get the same version list.
void FakeBedrockService::setOlder(const std::vector<std::string>& versions) {
    http_.replyJSON("/versions.json", nlohmann::json{{"windows", {{"versions", versions}}},
                                                     {"linux", {{"versions", versions}}}}
                                          .dump());
}

std::map<std::string, std::string> FakeBedrockService::env() const {
    return {{"BV_BEDROCK_LINKS_URL", http_.base()},
            {"BV_BEDROCK_DOWNLOAD_URL", http_.base()},
            {"BV_BEDROCK_VERSIONS_URL", http_.base()}};
}

}  // namespace bv::test
