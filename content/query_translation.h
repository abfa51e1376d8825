// Korean search text turned into an English query for Modrinth, whose search
// understands English only: first the built-in dictionary (particles and the
// words "모드", "모드팩", "플러그인" stripped), then, for words it does not
// know, the MyMemory translation service. Good results are remembered in
// <data>/cache/search-translate.json.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace bv {

namespace fs = std::filesystem;

// The outcome of translateQuery. `via` is "dict" (dictionary only), "mt"
// (machine translation) or empty: no translation, `query` is the text as
// typed with its white space collapsed.
struct TranslatedQuery {
    std::string query;
    std::string via;
};

// Translates a search text when it contains Hangul; otherwise returns it
// unchanged with an empty via. Never fails: whatever goes wrong (network,
// quota, unreadable answer) ends in the untranslated text, or in the words
// the dictionary did know. `dataDir` is the data folder, whose
// cache/search-translate.json answers repeated queries without any request.
// Safe to call from several threads at once.
TranslatedQuery translateQuery(const fs::path& dataDir, std::string_view query);

// One remembered translation.
struct trEntry {
    std::string EN;   // JSON "en": the English query
    std::string Via;  // JSON "via": "dict" or "mt"
};
// Keyed by the query in lower case with its white space collapsed.
using TrCache = std::map<std::string, trEntry>;

// The cache file is emptied rather than grown past this many entries.
inline constexpr size_t kTrCacheLimit = 3000;

fs::path trCachePath(const fs::path& dataDir);
// The cache file's entries; a missing or unreadable file is an empty cache.
TrCache loadTrCache(const fs::path& dataDir);
// Writes the cache file (indented, through a temporary file). A cache that
// has grown past kTrCacheLimit is emptied first, and the empty one written.
Status saveTrCache(const fs::path& dataDir, TrCache& cache);

// The words of a text split at white space, without the noise words
// "플러그인", "모드팩", "모드" (as whole words, or as the ending of a Korean
// word).
std::vector<std::string> searchTokens(std::string_view text);

// The English term of one Korean term: the term itself, else the term
// without its particle (을, 에서, ...).
std::optional<std::string> dictLookup(std::string_view term);

// Lower-case Korean text with every term the dictionary knows replaced by
// its English (longest phrase of up to four words first); unknown words stay
// as they were.
std::string dictTranslate(std::string_view lowerText);

// Lower case, only a-z 0-9 ' - kept, no filler words ("the", "mod", ...).
std::string cleanEnglishQuery(std::string_view text);

// Asks the translation service for the English of a Korean text (its first
// 400 bytes). An exhausted daily allowance fails with quotaErr().
Result<std::string> machineTranslate(std::string_view korean);

// Tag of quotaErr().
struct QuotaExhausted {};
// "오늘 번역 사용량을 다 썼습니다"
Error quotaErr();

bool containsHangul(std::string_view text);

// Forgets the caches read into memory, as a restart of the program would.
// Only tests call this.
void forgetTrCachesForTests();

}  // namespace bv
