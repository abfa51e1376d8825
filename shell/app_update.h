// Whether a newer version of the program exists: once per run the maker's
// small version file is read (the product page is scanned when that fails),
// and the page shows an update notice from the answer. Failures are silent:
// they only mean that no update is known.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/error.h"

namespace bv {

struct AppUpdate {
    std::string current;  // the running version
    std::string latest;   // the newest version found, or ""
    bool available = false;
    std::string page;   // where to download it
    std::string notes;  // release notes, shortened
    std::string folder;  // the program's own folder
};
nlohmann::ordered_json toJson(const AppUpdate& update);

using UpdateClock = std::chrono::steady_clock;

// The whole check may take this long.
inline constexpr std::chrono::seconds kUpdateCheckDeadline{5};
// Largest version file or product page read; a longer answer is refused
// rather than cut, so that nothing past the limit can be mistaken for a file.
inline constexpr size_t kMaxUpdateBody = 4u << 20;

// Runs the check the first time it is called in the process and keeps its
// result when it worked; later calls, and calls while it runs, wait for
// that run and return.
void checkAppUpdateOnce();

// The answer of the update route: the running version, the product page,
// the kept result if any, and `programFolder`.
AppUpdate appUpdate(const std::filesystem::path& programFolder);

// The version file, else the version named on the product page.
Result<AppUpdate> fetchAppUpdate(UpdateClock::time_point deadline);

// GET with the product User-Agent and no cached copy; the body of a 200
// answer of at most kMaxUpdateBody bytes.
Result<std::string> fetchSmall(UpdateClock::time_point deadline, std::string_view url);

// The highest release named on the product page.
Result<std::string> pageVersion(UpdateClock::time_point deadline);

// The highest version among the release archive names in the page text,
// else among the "v1.2.3" words; "" when it names none.
std::string highestPageVersion(std::string_view page);

// Dotted versions compared part by part as integers (a part that is not one,
// or a missing part, counts as 0): -1, 0 or 1.
int appVerCmp(std::string_view a, std::string_view b);

// White space collapsed to single blanks and trimmed; past `n` characters,
// the first n and "…".
std::string shortText(std::string_view text, size_t n);

}  // namespace bv
