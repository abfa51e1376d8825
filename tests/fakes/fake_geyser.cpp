/*
 * Stands in for the Geyser download service on top of a FakeHttpServer. The constructor registers
 * a build for "geyser" and "floodgate". setBuild turns a FakeGeyserBuild into the JSON document
 * served at latestPath and the file served at filePath, so the digest in the document and the
 * served bytes come from the same `body`. Calling setBuild again overwrites both replies for that
 * project.
 */
#include "tests/fakes/fake_geyser.h"

#include <nlohmann/json.hpp>

#include "core/digest.h"

namespace bv::test {

namespace {

std::string sha256(const std::string& body) {
    Digest d(DigestAlgo::Sha256);
    d.update(body.data(), body.size());
    return d.hexFinal();
}

}  // namespace

FakeGeyser::FakeGeyser() {
    // Geyser keeps the default version and build number of FakeGeyserBuild, while floodgate sets
    // its own.
    setBuild("geyser", {.name = "Geyser-Spigot.jar", .body = defaultBody("geyser")});
    setBuild("floodgate", {.version = "2.2.4-SNAPSHOT", .build = 117, .name = "floodgate-spigot.jar",
                           .body = defaultBody("floodgate")});
}

std::string FakeGeyser::latestPath(const std::string& project) {
    return "/v2/projects/" + project + "/versions/latest/builds/latest";
}

std::string FakeGeyser::filePath(const std::string& project) { return latestPath(project) + "/downloads/spigot"; }

std::string FakeGeyser::defaultBody(const std::string& project) { return "PK fake " + project + " plugin jar\n"; }

void FakeGeyser::setBuild(const std::string& project, FakeGeyserBuild build) {
    nlohmann::json downloads = nlohmann::json::object();
    // With an empty `name` the document lists no "spigot" download at all, but filePath still
    // serves the body.
    if (!build.name.empty()) {
        nlohmann::json file = {{"name", build.name}};
        // With `wrongSha256` the digest is taken of the body plus one extra byte, so it never
        // matches the bytes that are served.
        if (build.withSha256) file["sha256"] = sha256(build.wrongSha256 ? build.body + "x" : build.body);
        downloads["spigot"] = file;
    }
    // Every document also lists a "velocity" download whose digest is of unrelated bytes and whose
    // file is not served.
    downloads["velocity"] = {{"name", project + "-velocity.jar"}, {"sha256", sha256("other")}};
    const nlohmann::json doc = {{"project_id", project}, {"project_name", project}, {"version", build.version},
                                {"build", build.build},  {"downloads", downloads}};
    http_.replyJSON(latestPath(project), doc.dump());
    http_.reply(filePath(project), FakeReply{.body = build.body});
}

}  // namespace bv::test
