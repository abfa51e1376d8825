/*
 * Builds Modrinth .mrpack archives for tests: packIndex turns a PackSpec into modrinth.index.json,
 * writeMrpack serves each file's bytes on the HTTPS fake and zips the index with the extra entries
 * through a Python script, and mrpackBytes returns the archive's bytes. Because packIndex and
 * writeMrpack both take file URLs from packFileUrl, the index points exactly where the bodies are
 * served. serveSampleModpack wires one such pack into the Modrinth and version fakes.
 */
#include "tests/fakes/fake_modpack.h"

#include <stdexcept>

#include "core/digest.h"
#include "tests/fakes/run_program.h"
#include "tests/fakes/temp_dir.h"

namespace bv::test {

namespace {

using nlohmann::json;

std::string sha1Of(const std::string& body) {
    Digest d(DigestAlgo::Sha1);
    d.update(body.data(), body.size());
    return d.hexFinal();
}

// Lowercase hex, high half first, e.g. the byte 0x4a gives "4a"; contents that are not valid UTF-8
// can then still travel inside the JSON spec.
std::string hexOf(const std::string& bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

}  // namespace

void writeZipWithPython(const std::filesystem::path& out, const std::vector<ZipText>& entries) {
    TempDir dir;
    json spec = {{"out", out.string()}, {"entries", json::array()}};
    // Each entry becomes a two-element array of its name and hex content, in the order given.
    for (const auto& e : entries) spec["entries"].push_back({e.name, hexOf(e.content)});
    writeFile(dir / "spec.json", spec.dump());
    const auto run = runProgram("/usr/bin/python3", {BV_TESTS_SOURCE_DIR "/fakes/make_zip.py", (dir / "spec.json").string()});
    // A nonzero exit throws with the script's output.
    if (run.code != 0) throw std::runtime_error("make_zip.py failed: " + run.output);
}

std::string packFileUrl(const FakeHttpsServer& cdn, const PackFile& file) {
    const size_t slash = file.path.find_last_of("/\\");
    return cdn.url("/files/" + sha1Of(file.body) + "/" + file.path.substr(slash == std::string::npos ? 0 : slash + 1));
}

json packIndex(const PackSpec& spec, const FakeHttpsServer& cdn) {
    json files = json::array();
    for (const auto& f : spec.files) {
        json entry = {{"path", f.path},
                      {"hashes", {{"sha1", sha1Of(f.wrongSha1 ? f.body + "other" : f.body)}, {"sha512", "00"}}},
                      {"downloads", f.downloads.empty() ? std::vector<std::string>{packFileUrl(cdn, f)} : f.downloads},
                      {"fileSize", f.body.size()}};
        // An empty `server` omits env entirely; otherwise client is always required and server
        // comes from the spec.
        if (!f.server.empty()) entry["env"] = {{"client", "required"}, {"server", f.server}};
        files.push_back(entry);
    }
    return {{"formatVersion", 1},         {"game", "minecraft"}, {"versionId", spec.versionId},
            {"name", spec.name},          {"files", files},      {"dependencies", spec.dependencies}};
}

void writeMrpack(const std::filesystem::path& out, const PackSpec& spec, FakeHttpsServer& cdn) {
    std::vector<ZipText> entries;
    // A given index text replaces the generated one unchanged, and withIndex false leaves the
    // index out of the archive altogether.
    if (spec.withIndex) entries.push_back({"modrinth.index.json", spec.index ? *spec.index : packIndex(spec, cdn).dump(2)});
    for (const auto& f : spec.files) {
        if (!f.downloads.empty()) continue;
        const std::string url = packFileUrl(cdn, f);
        // Strips the base so the CDN serves only the path part, e.g. base plus
        // "/files/<sha1>/sample-core.jar" becomes "/files/<sha1>/sample-core.jar"; bodies are
        // served even when the index is replaced or left out.
        cdn.serve(url.substr(cdn.base().size()), f.body);
    }
    entries.insert(entries.end(), spec.entries.begin(), spec.entries.end());
    writeZipWithPython(out, entries);
}

std::string mrpackBytes(const PackSpec& spec, FakeHttpsServer& cdn) {
    TempDir dir;
    writeMrpack(dir / "pack.mrpack", spec, cdn);
    return readFile(dir / "pack.mrpack");
}

SampleModpack serveSampleModpack(FakeModrinth& modrinth, FakeHttpsServer& cdn, FakeVersionServices& versions) {
    SampleModpack sample;
    // Core keeps the default "required" env, tools is "optional" and the shader mod "unsupported"
    // on the server; config/sample.toml comes from the override entries.
    sample.serverFiles = {"mods/sample-core.jar", "mods/sample-tools.jar", "config/sample.toml"};
    sample.clientOnlyFile = "mods/sample-shaders.jar";
    sample.configFile = "config/sample.toml";
    sample.configBody = "side = \"server\"\n";
    PackSpec spec{.name = sample.title,
                  .versionId = "2.0.0",
                  .files = {{.path = "mods/sample-core.jar", .body = "core mod bytes"},
                            {.path = "mods/sample-tools.jar", .body = "tools mod bytes", .server = "optional"},
                            {.path = sample.clientOnlyFile, .body = "client only", .server = "unsupported"}},
                  .entries = {{"overrides/config/sample.toml", "side = \"client\"\n"},
                              {"server-overrides/config/sample.toml", sample.configBody}}};
    modrinth.addProject(sample.projectId, sample.title, "");
    modrinth.addModpackVersion(cdn,
                               {.id = sample.versionId,
                                .projectId = sample.projectId,
                                .versionNumber = spec.versionId,
                                .gameVersions = {"1.21.4"},
                                .loaders = {"fabric"}},
                               mrpackBytes(spec, cdn));
    // A single hit with a total of 1, so a search shows just this project.
    modrinth.setSearchHits(json::array({{{"project_id", sample.projectId},
                                         {"slug", sample.projectId},
                                         {"title", sample.title},
                                         {"description", "테스트용 모드팩"},
                                         {"downloads", 1234},
                                         {"author", "tester"},
                                         {"display_categories", {"fabric"}},
                                         {"project_type", "modpack"}}}),
                           1);
    // The Minecraft and Fabric loader versions match PackSpec's default dependencies, which this
    // spec keeps.
    versions.setFabricServerJar("1.21.4", "0.16.9", "1.0.1", readFile(BV_FAKE_GAME_SERVER_JAR));
    return sample;
}

}  // namespace bv::test
