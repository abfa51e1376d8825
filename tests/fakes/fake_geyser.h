// GeyserMC's download service on 127.0.0.1: the latest build of a project
// (`/v2/projects/<p>/versions/latest/builds/latest`) with its downloads per
// platform, each file offered with its SHA-256 and served below
// `…/downloads/<platform>`. Serves "geyser" and "floodgate" for "spigot" from
// the start.
#pragma once

#include <string>

#include "tests/fakes/fake_http_server.h"

namespace bv::test {

struct FakeGeyserBuild {
    std::string version = "2.6.1-SNAPSHOT";
    int build = 812;
    std::string name;               // the file name offered; empty: no such platform
    std::string body;               // the file's bytes
    bool withSha256 = true;
    bool wrongSha256 = false;       // offer the digest of other bytes
};

class FakeGeyser {
public:
    FakeGeyser();
    FakeGeyser(const FakeGeyser&) = delete;
    FakeGeyser& operator=(const FakeGeyser&) = delete;

    FakeHttpServer& http() { return http_; }
    std::string base() const { return http_.base(); }

    // Replaces what a project offers for the "spigot" platform.
    void setBuild(const std::string& project, FakeGeyserBuild build);
    static std::string latestPath(const std::string& project);
    static std::string filePath(const std::string& project);
    // The bytes served for a project by default.
    static std::string defaultBody(const std::string& project);

private:
    FakeHttpServer http_;
};

}  // namespace bv::test
