// Downloading large files to disk: streamed through a part file, with
// progress, an optional checksum, a stall watchdog and retries. Nothing ever
// appears under the final name unless it arrived whole and verified.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/digest.h"
#include "core/error.h"
#include "core/http_client.h"

namespace bv {

// Bytes done and bytes in all; a total of 0 or less means unknown.
using progressFn = std::function<void(int64_t done, int64_t total)>;
using HeaderMap = std::map<std::string, std::string>;

// The four headers of an ordinary desktop browser, for hosts that turn away
// anything else.
const HeaderMap& browserHeaders();

// What `expect` ("sha512:<hex>", "sha256:<hex>", "sha1:<hex>", "md5:<hex>", or anything else for no check)
// asks to verify. The algorithm name must match exactly, in lower case.
struct ExpectedDigest {
    std::optional<DigestAlgo> algo;
    std::string hex;  // lower case
};
ExpectedDigest parseExpect(std::string_view expect);

// Up to three attempts of downloadVia through the download client, waiting
// 2 s and 4 s between them; a 4xx answer is not retried. A stop requested on
// `cancel` ends the transfer and the waits at once, with the part file removed.
Status downloadFileH(std::string_view url, const std::filesystem::path& dest, std::string_view expect = {},
                     const HeaderMap& headers = {}, const progressFn& progress = {}, std::stop_token cancel = {});

// One attempt: GET into <dest>.part, verify, rename over dest.
Status downloadVia(const HttpClient& client, std::string_view url, const std::filesystem::path& dest,
                   std::string_view expect = {}, const HeaderMap& headers = {}, const progressFn& progress = {},
                   std::stop_token cancel = {});

// The failure of a download ended by its cancel signal.
Error downloadCancelled();

}  // namespace bv
