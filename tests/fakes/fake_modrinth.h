// Modrinth's API v2 on 127.0.0.1: search (recording what it was asked),
// projects, their versions filtered by loaders and game versions, single
// versions, the batch update lookup by SHA-512, and the files themselves:
// real jars made at test time (or bytes the test gives, such as a modpack),
// offered with their real SHA-1 and SHA-512.
// While it lives, BV_MODRINTH_API_URL points at it.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_http_server.h"
#include "tests/fakes/fake_https_server.h"

namespace bv::test {

struct FakeMrFile {
    std::string filename = {};          // as Modrinth names it, unchecked
    bool primary = true;
    bool withSha512 = true;        // offer the SHA-512
    bool withSha1 = true;          // offer the SHA-1
    bool wrongSha512 = false;      // offer the SHA-512 of other bytes
    bool wrongSha1 = false;        // offer the SHA-1 of other bytes
    std::string body = {};         // empty: a small jar made for the version
    std::string url = {};          // empty: served by this fake; else where the test serves it
};

struct FakeMrDependency {
    std::string projectId = {};
    std::string versionId = {};  // empty: not pinned
    std::string type = "required";
};

struct FakeMrVersion {
    std::string id = {};
    std::string projectId = {};
    std::string versionNumber = {};
    std::string versionType = "release";
    std::vector<std::string> gameVersions = {"1.21.4"};
    std::vector<std::string> loaders = {"paper"};
    std::vector<FakeMrFile> files = {};  // empty: one primary "<project>-<number>.jar"
    std::vector<FakeMrDependency> dependencies = {};
};

struct FakeMrSearch {
    nlohmann::json facets;
    std::string index, limit, offset, query;
};

class FakeModrinth {
public:
    FakeModrinth();
    ~FakeModrinth();  // restores the setting
    FakeModrinth(const FakeModrinth&) = delete;
    FakeModrinth& operator=(const FakeModrinth&) = delete;

    FakeHttpServer& http() { return http_; }

    void addProject(const std::string& id, const std::string& title, const std::string& icon = "");
    // Each version added is the project's newest: lists put it first.
    void addVersion(FakeMrVersion version);
    // A modpack version: its one file, the .mrpack `mrpack`, is served from
    // `cdn` (Modrinth's CDN speaks HTTPS only).
    void addModpackVersion(FakeHttpsServer& cdn, FakeMrVersion version, const std::string& mrpack);
    // Hits the search answers with (each an mrHit object).
    void setSearchHits(nlohmann::json hits, int total);

    std::vector<FakeMrSearch> searches() const;
    // The latest body of POST /v2/version_files/update.
    nlohmann::json lastUpdateRequest() const;
    // How often a version's file was downloaded.
    int downloads(const std::string& versionId, size_t file = 0) const;

    // The bytes of a version's file: a small jar made for it.
    std::string fileBody(const std::string& versionId, size_t file = 0) const;

private:
    std::string filePath(const std::string& versionId, size_t file) const;
    nlohmann::json versionJSON(const FakeMrVersion& v) const;
    void serveProjectVersions(const std::string& projectId);

    FakeHttpServer http_;
    std::optional<std::string> savedEnv_;
    mutable std::mutex mu_;
    std::vector<FakeMrVersion> versions_;
    std::map<std::string, std::string> bodies_;  // file path -> jar bytes
    nlohmann::json hits_ = nlohmann::json::array();
    int total_ = 0;
    std::vector<FakeMrSearch> searches_;
    nlohmann::json lastUpdate_;
};

}  // namespace bv::test
