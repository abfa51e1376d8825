// Which Bedrock Dedicated Server versions exist: the newest from the maker's
// download-links service, older ones from the community version list, and
// where the maker keeps each version's archive for this system.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

struct BedrockRelease {
    std::string version;  // dotted digits, such as 1.21.50.07
    std::string url;      // this system's server archive
};

// The version an archive's address or file name carries
// ("bedrock-server-1.21.50.07.zip"); empty when it carries none.
std::string bedrockZipVersion(std::string_view text);

// The official download location of a version's archive for this system.
std::string bedrockOfficialUrl(const std::string& version);
// The maker's page where a user can fetch the archive by hand.
std::string bedrockDownloadPage();

// The release in a links-service answer: the first link of this system's
// type whose address names an archive and is safe to fetch.
Result<BedrockRelease> pickBedrockRelease(const nlohmann::json& answer);
// The version list shown for creation: the latest first, then the older
// versions below it, newest first, at most 40.
std::vector<std::string> mergeBedrockVersions(const std::optional<std::string>& latest,
                                              const std::vector<std::string>& older);

// Cached for 15 minutes.
Result<BedrockRelease> bedrockLatest();
// Cached for 6 hours.
Result<std::vector<std::string>> bedrockOlder();
// mergeBedrockVersions of the two above; fails only when nothing is known.
Result<std::vector<std::string>> bedrockVersions();

}  // namespace bv
