// Fetching a Bedrock server archive. Some networks keep the maker's site
// from answering our own HTTP client, so the download falls back to curl
// when the system has it; a user can always put the archive into the server
// folder by hand instead.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/download.h"
#include "core/error.h"
#include "platform/platform.h"

namespace bv {

class Server;

namespace fs = std::filesystem;

using BedrockFetch = std::function<Status(const std::string& url, const fs::path& dest, const progressFn& progress)>;

struct BedrockFetcher {
    std::string name;  // shown to the user: "기본 방식", "curl"
    BedrockFetch fn;
};

// The methods in the order they are tried: our client, then curl when found.
std::vector<BedrockFetcher> bedrockFetchers();

// One attempt through our own download client.
Status bedrockFetchDirect(const std::string& url, const fs::path& dest, const progressFn& progress);
// curl's arguments for fetching `url` into `part`, with the browser-like headers.
std::vector<std::string> curlFetchArgs(const std::string& url, const fs::path& part);

// Waits of an external download command; tests shrink them.
struct FetchCmdTimings {
    std::chrono::milliseconds poll{500};                            // progress from the part file's size
    std::chrono::milliseconds watchdog{std::chrono::minutes(70)};   // then the command is killed
};
FetchCmdTimings& fetchCmdTimings();

// Runs a download command that writes `part`; on success `part` becomes
// `dest`, on failure it is deleted and the command's own words (without a
// leading "curl: ", at most 200 characters) are the error.
Status runFetchCmd(const platform::SpawnOptions& command, const fs::path& part, const fs::path& dest,
                   const progressFn& progress);

// The file is a ZIP holding this system's server program at its root.
Status checkBedrockZip(const fs::path& path);

// Tries every method in turn, with the server's progress and console lines.
// A 404 from our client ends the tries at once: the version is not published.
Status downloadBedrock(Server& server, const std::string& version, const std::string& url, const fs::path& dest);

}  // namespace bv
