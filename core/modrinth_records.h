// Modrinth's API v2 as records: search hits, versions and their files, read
// tolerantly from its JSON. Shared by add-on search (content/) and modpacks
// (provision/), which may not include each other.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

struct mrHit {
    std::string projectId;
    std::string slug;
    std::string title;
    std::string description;
    std::string iconUrl;
    int64_t downloads = 0;
    std::string author;
    std::vector<std::string> categories;
    std::string projectType;
    bool installed = false;
};
mrHit hitFromJSON(const nlohmann::json& j);
nlohmann::ordered_json toJSON(const mrHit& hit);

struct mrFile {
    std::string url;
    std::string filename;
    bool primary = false;
    int64_t size = 0;
    std::map<std::string, std::string> hashes;  // algorithm -> hex digest
};

struct mrDependency {
    std::string versionId;
    std::string projectId;
    std::string dependencyType;  // "required", "optional", "incompatible", "embedded"
};

struct mrVersion {
    std::string id;
    std::string projectId;
    std::string name;
    std::string versionNumber;
    std::string versionType;  // "release", "beta", "alpha"
    std::vector<std::string> gameVersions;
    std::vector<std::string> loaders;
    std::vector<mrFile> files;
    std::vector<mrDependency> dependencies;
};
// Tolerant of missing or null fields: Modrinth leaves many out.
mrVersion versionFromJSON(const nlohmann::json& j);

// The Modrinth API base with its version, e.g. "https://api.modrinth.com/v2".
std::string modrinthApi();

// GET /version/<id>.
Result<mrVersion> fetchVersion(std::string_view versionId);

// Readers of one key that answer the empty value when it is missing, null
// or of another JSON type.
std::string mrString(const nlohmann::json& j, const char* key);
int64_t mrNumber(const nlohmann::json& j, const char* key);
std::vector<std::string> mrStrings(const nlohmann::json& j, const char* key);
const nlohmann::json& mrArray(const nlohmann::json& j, const char* key);

}  // namespace bv
