// The resource pack a Java server offers every joining player: the three
// server.properties keys (resource-pack, resource-pack-sha1,
// require-resource-pack) and, for a pack chosen on Modrinth, where it came
// from in `.rovo-resourcepack.json` (present only while a pack is set).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"
#include "server/server.h"

namespace bv {

struct ResourcePackState {
    std::string url;
    std::string sha1;  // 40 lower-case hex digits
    bool required = false;
    std::string title;      // Modrinth project title; the rest likewise empty for a link
    std::string icon;
    std::string projectId;
    std::string version;
    std::int64_t size = 0;  // bytes, 0 when unknown
};
nlohmann::ordered_json toJson(const ResourcePackState& pack);

// Largest pack the game accepts from a server: 250 MiB.
inline constexpr std::int64_t kMaxResourcePack = 262'144'000;
inline constexpr const char* kResourcePackBusy = "리소스팩 확인 중";

// Refused for Bedrock servers, whose packs are add-ons.
Status requireJavaForResourcePack(const Server& server);

// What server.properties says, with the Modrinth details while the stored
// link is still the one in the properties (a hand edit drops them).
ResourcePackState resourcePack(const Server& server);
// Writes all of it: the three keys in place (required is false without a
// link), then the origin file, or its removal when there is no link.
Status writeResourcePack(const Server& server, const ResourcePackState& pack);

// The address that hands out the file itself for a share link of Dropbox
// or Google Drive; other http(s) links as they are.
Result<std::string> directDownloadURL(std::string_view link);

// Downloads the link into the data folder's cache (removed afterwards),
// checks it is a resource pack zip of at most 250 MiB and sets it with its
// SHA-1. The caller holds the busy label; progress goes to the server.
Result<ResourcePackState> setResourcePackURL(Server& server, std::string_view link, bool required);
// Sets the project's file for the server's game version (any version with
// `force`) without downloading it: Modrinth gives its SHA-1.
Result<ResourcePackState> setResourcePackModrinth(Server& server, std::string_view projectId, bool force,
                                                  bool required);

Result<std::string> fileSHA1(const std::filesystem::path& path);

}  // namespace bv
