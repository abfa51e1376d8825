// Pieces shared by the version lists of the different services.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "core/http_client.h"
#include "provision/versions.h"

namespace bv::versions_detail {

using namespace std::chrono_literals;

// A JSON document of a service read into our own record. `parse` may throw
// nlohmann's exceptions for a document of the wrong shape; that becomes the
// same failure as a body that is no JSON at all.
template <class T, class Parse>
Result<T> fetchParsed(const std::string& url, Parse&& parse) {
    auto doc = getJSON(url);
    if (!doc) return std::unexpected(doc.error());
    try {
        return parse(*doc);
    } catch (const nlohmann::json::exception& e) {
        return std::unexpected(parseFailure(url, e.what()));
    }
}

// The text under `key`, "" when the key is missing or null.
std::string textField(const nlohmann::json& object, const char* key);

VersionOption stableOption(std::string id);

// Newest first by cmpVer of the ids; equal versions keep their order.
void sortNewestFirst(std::vector<VersionOption>& options);
// Stable entries before unstable ones, each part keeping its order.
void stableFirst(std::vector<VersionOption>& options);

// Fills `games` with the keys of `byGame`, newest first.
void listGames(VersionGroups& groups);

// Game versions of the groups as stable options, in their order.
std::vector<VersionOption> gameOptions(const VersionGroups& groups);

}  // namespace bv::versions_detail
