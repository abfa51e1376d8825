// Modrinth modpacks (.mrpack) made at test time by Python's zipfile, their
// files served from an HTTPS fake, and one ready-made sample pack for
// scenarios that only need "a modpack that installs".
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_https_server.h"
#include "tests/fakes/fake_modrinth.h"
#include "tests/fakes/fake_version_services.h"

namespace bv::test {

struct ZipText {
    std::string name;  // as stored; ending in "/" makes a folder entry
    std::string content;
};
// A ZIP archive written by Python's zipfile (tests/fakes/make_zip.py).
void writeZipWithPython(const std::filesystem::path& out, const std::vector<ZipText>& entries);

// One file the pack's index lists.
struct PackFile {
    std::string path;
    std::string body;
    std::string server = "required";  // env.server; empty: the file has no env at all
    bool wrongSha1 = false;           // list the SHA-1 of other bytes
    std::vector<std::string> downloads = {};  // empty: the body served from the CDN (packFileUrl)
};

struct PackSpec {
    std::string name = "테스트 모드팩";
    std::string versionId = "1.0.0";
    nlohmann::json dependencies = {{"minecraft", "1.21.4"}, {"fabric-loader", "0.16.9"}};
    std::vector<PackFile> files = {};
    std::vector<ZipText> entries = {};        // overrides/..., server-overrides/..., anything else
    std::optional<std::string> index = {};    // the index text as given instead of the one made
    bool withIndex = true;
};

// Where the CDN serves a file whose downloads were left empty.
std::string packFileUrl(const FakeHttpsServer& cdn, const PackFile& file);
// The modrinth.index.json that describes this pack.
nlohmann::json packIndex(const PackSpec& spec, const FakeHttpsServer& cdn);
// Serves the body of every file without downloads of its own from `cdn`
// and writes the .mrpack.
void writeMrpack(const std::filesystem::path& out, const PackSpec& spec, FakeHttpsServer& cdn);
// writeMrpack's bytes.
std::string mrpackBytes(const PackSpec& spec, FakeHttpsServer& cdn);

// A small Fabric 1.21.4 pack on the fake Modrinth, for scenarios that drive
// the whole flow (search, versions, create, install, start):
//   - search hits answer with its project; its project lists one version;
//   - the .mrpack and its files come from `cdn`: two server mods, one
//     client-only mod that must not arrive, a config from overrides and the
//     same config from server-overrides, which wins;
//   - the Fabric launcher of `versions` is the fake game server, so the
//     installed server starts.
// Start the program with cdn.env() added to its environment (AppProcess's
// extraEnv); FakeModrinth and FakeVersionServices already set theirs.
struct SampleModpack {
    std::string projectId = "mp-sample";
    std::string versionId = "mpv-sample";
    std::string title = "샘플 모드팩";
    std::vector<std::string> serverFiles;  // relative paths the server folder gets from the pack
    std::string clientOnlyFile;            // listed, never downloaded
    std::string configFile;                // in both override folders
    std::string configBody;                // its server-overrides content
};
SampleModpack serveSampleModpack(FakeModrinth& modrinth, FakeHttpsServer& cdn, FakeVersionServices& versions);

}  // namespace bv::test
