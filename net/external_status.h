// Asking a server-status service on the internet whether it can reach a
// game server: the primary service, and a second one only when the first
// could not answer.
#pragma once

#include <chrono>
#include <string>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

struct OutsideStatus {
    bool online = false;
    int players = 0;
    int maxPlayers = 0;
    std::string version;
    bool cached = false;
    int cacheLeft = 0;  // seconds until the service asks the server again
    std::string via;    // which service answered
};

// The labels of the two services.
inline constexpr const char* kPrimaryVia = "mcstatus";
inline constexpr const char* kFallbackVia = "mcsrvstat";

// A primary answer with status 200: its JSON body and two of its headers.
// Fails when the body is not what the service sends, or when it speaks of a
// port other than the one asked for (`askedPort`, 0: not known).
Result<OutsideStatus> decodePrimary(const std::string& body, const std::string* cacheHit,
                                    const std::string* cacheRemaining, int askedPort);
// A fallback answer; `now` is the current Unix time in seconds.
Result<OutsideStatus> decodeFallback(const nlohmann::json& doc, std::int64_t now, int askedPort);

// The limit on the whole exchange with the primary service (15 s; tests
// shorten it).
std::chrono::milliseconds& statusExchangeLimit();

// The address as the services take it, the game's default port left out.
Result<OutsideStatus> externalStatus(const std::string& address, bool bedrock);

}  // namespace bv
