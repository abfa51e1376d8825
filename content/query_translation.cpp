/*
 * Turns Korean search text into an English query and remembers good results for each data folder.
 * translateQuery collapses white space and answers from the in-memory cache, which is read from
 * disk the first time a folder is used. On a miss it tries dictTranslate, which walks the
 * searchTokens words through dictLookup. If Hangul is still left, it sends the query to
 * machineTranslate. cleanEnglishQuery filters the result, and only a complete dictionary or
 * machine translation is stored and written back through saveTrCache. One mutex guards the cache
 * map but is released while translating, so no network request holds it.
 */
#include "content/query_translation.h"

#include <re2/re2.h>

#include <algorithm>
#include <array>
#include <mutex>

#include "content/korean_dictionary.h"
#include "core/http_client.h"
#include "core/http_errors.h"
#include "core/json_file.h"
#include "core/settings.h"
#include "core/text.h"
#include "core/url.h"

namespace bv {

namespace {

// Longer particles first, so that 으로 is not taken for 로.
constexpr std::array<std::string_view, 17> kParticles = {"으로", "이랑", "에서", "이", "가", "을", "를", "은", "는",
                                                         "의",   "도",   "로",   "에", "랑", "과", "와", "만"};
// A word loses at most one of these: the first whole-word match or stripped ending ends the check
// for that word.
constexpr std::array<std::string_view, 3> kNoiseWords = {"플러그인", "모드팩", "모드"};
constexpr std::array<std::string_view, 9> kEnglishStopWords = {"a",    "an",      "of",       "the",      "mod",
                                                               "mods", "plugin", "plugins", "minecraft"};

// cutUtf8 trims the q parameter to this many bytes before encoding; that is 133 Hangul syllables
// at three bytes each.
constexpr size_t kMaxTranslateBytes = 400;
// Answer-size limit handed to send: 1u << 20 is 1,048,576 bytes.
constexpr size_t kMaxTranslateAnswer = 1u << 20;

// Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), so each character counts
// once: "으로" is 6 bytes but 2 code points.
size_t codePoints(std::string_view text) {
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

// At most `max` bytes, never cutting a character in two.
std::string_view cutUtf8(std::string_view text, size_t max) {
    if (text.size() <= max) return text;
    size_t end = max;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
    return text.substr(0, end);
}

// Words separated by any Unicode white space (a Korean keyboard can type
// U+3000 as well as a blank).
std::vector<std::string> fields(std::string_view text) {
    static const RE2 space(R"([\t\n\v\f\r\x{85}\p{Z}]+)");
    std::string spaced(text);
    // Each run of white space becomes one blank, so the split below only looks for ' '. A leading
    // blank gives an empty piece, which is skipped.
    RE2::GlobalReplace(&spaced, space, " ");
    std::vector<std::string> words;
    size_t pos = 0;
    while (pos < spaced.size()) {
        size_t end = spaced.find(' ', pos);
        if (end == std::string::npos) end = spaced.size();
        if (end > pos) words.emplace_back(spaced.substr(pos, end - pos));
        pos = end + 1;
    }
    return words;
}

std::string join(const std::vector<std::string>& words, std::string_view separator) {
    std::string out;
    for (size_t i = 0; i < words.size(); ++i) {
        if (i > 0) out += separator;
        out += words[i];
    }
    return out;
}

// The caches read from each data folder (there is one in the program; tests
// use several), guarded with their loading and saving by one mutex.
struct TrCaches {
    std::mutex mu;
    std::map<fs::path, TrCache> loaded;
};
TrCaches& trCaches() {
    static TrCaches caches;
    return caches;
}

HttpClient translateClient() { return HttpClient{netTimings().translateExchange}; }

}  // namespace

bool containsHangul(std::string_view text) {
    static const RE2 hangul(R"(\p{Hangul})");
    return RE2::PartialMatch(text, hangul);
}

Error quotaErr() { return Error("오늘 번역 사용량을 다 썼습니다").tag(QuotaExhausted{}).tag(Upstream{}); }

std::vector<std::string> searchTokens(std::string_view text) {
    std::vector<std::string> out;
    for (std::string& word : fields(text)) {
        for (std::string_view noise : kNoiseWords) {
            if (word == noise) {
                word.clear();
                break;
            }
            // An ending is stripped only if what is left still has Hangul: "마법모드" becomes "마법",
            // while "abc모드" is kept whole because no other noise word matches it.
            if (word.ends_with(noise)) {
                std::string_view front = std::string_view(word).substr(0, word.size() - noise.size());
                if (containsHangul(front)) {
                    word.resize(front.size());
                    break;
                }
            }
        }
        if (!word.empty()) out.push_back(std::move(word));
    }
    return out;
}

std::optional<std::string> dictLookup(std::string_view term) {
    if (auto hit = koreanDictionaryEntry(term)) return std::string(*hit);
    const size_t length = codePoints(term);
    for (std::string_view particle : kParticles) {
        // A particle is stripped only if something is left, so "으로" alone is looked up whole and
        // never reduced to nothing. The first particle that gives a hit wins: for "집으로", "으로"
        // comes before "로", so "집" is tried before "집으".
        if (!term.ends_with(particle) || length <= codePoints(particle)) continue;
        if (auto hit = koreanDictionaryEntry(term.substr(0, term.size() - particle.size()))) return std::string(*hit);
    }
    return std::nullopt;
}

std::string dictTranslate(std::string_view lowerText) {
    const std::vector<std::string> words = searchTokens(lowerText);
    std::vector<std::string> pieces;
    size_t i = 0;
    while (i < words.size()) {
        std::optional<std::string> hit;
        // Greedy longest match from word i. Up to four words are tried, each length first with
        // blanks and then run together ("다이아 검", then "다이아검"), down to one word. The break keeps n
        // at the matched length; with no hit, the word is copied unchanged.
        size_t n = std::min<size_t>(4, words.size() - i);
        for (; n >= 1 && !hit; --n) {
            const std::vector<std::string> phrase(words.begin() + i, words.begin() + i + n);
            hit = dictLookup(join(phrase, " "));
            if (!hit && n > 1) hit = dictLookup(join(phrase, ""));
            if (hit) break;
        }
        if (hit) {
            pieces.push_back(std::move(*hit));
            i += n;
        } else {
            pieces.push_back(words[i]);
            ++i;
        }
    }
    return join(pieces, " ");
}

std::string cleanEnglishQuery(std::string_view text) {
    static const RE2 outside(R"([^a-z0-9' \-]+)");
    // Lowering comes first so that capitals survive as letters. Anything other than a-z, 0-9, ', -
    // and blank becomes a blank: "The Create Mod!" gives "create".
    std::string lowered = lowerAscii(text);
    RE2::GlobalReplace(&lowered, outside, " ");
    std::vector<std::string> words = fields(lowered);
    std::erase_if(words, [](const std::string& w) {
        return std::ranges::find(kEnglishStopWords, w) != kEnglishStopWords.end();
    });
    return join(words, " ");
}

Result<std::string> machineTranslate(std::string_view korean) {
    // The language pair is ko|en and the contact address goes in the de parameter.
    const std::string url = setting(Setting::MymemoryUrl) + "/get?q=" + urlEncode(cutUtf8(korean, kMaxTranslateBytes)) +
                            "&langpair=" + urlEncode("ko|en") + "&de=" + urlEncode(setting(Setting::ContactEmail));
    auto req = newRequest("GET", url);
    if (!req) return std::unexpected(req.error());
    auto resp = send(translateClient(), *req, kMaxTranslateAnswer);
    if (!resp) return std::unexpected(resp.error());
    if (resp->status != 200) return fail(httpError(resp->status, url));
    auto doc = decodeJSON(resp->body);
    if (!doc) return fail(parseFailure(url, doc.error().message()));

    // A missing or non-object responseData, or a translatedText that is not a string, is a parse
    // failure. So is a quotaFinished that is present but neither boolean nor null.
    const auto& data = doc->is_object() ? doc->value("responseData", nlohmann::json()) : nlohmann::json();
    const auto text = data.is_object() ? data.find("translatedText") : data.end();
    if (text == data.end() || !text->is_string()) return fail(parseFailure(url, "번역 결과가 없습니다"));
    const auto quota = doc->find("quotaFinished");
    if (quota != doc->end() && !quota->is_boolean() && !quota->is_null())
        return fail(parseFailure(url, "quotaFinished 형식이 잘못되었습니다"));

    std::string translated(trimSpace(text->get<std::string>()));
    const std::string upper = upperAscii(translated);
    // The quota counts as spent when quotaFinished is true, or when the text is a warning instead
    // of a translation. Warnings are matched in upper case.
    if ((quota != doc->end() && quota->is_boolean() && quota->get<bool>()) || upper.starts_with("MYMEMORY WARNING") ||
        upper.find("QUERY LENGTH LIMIT") != std::string::npos)
        return fail(quotaErr());
    return translated;
}

fs::path trCachePath(const fs::path& dataDir) { return dataDir / "cache" / "search-translate.json"; }

TrCache loadTrCache(const fs::path& dataDir) {
    nlohmann::json doc;
    if (!readJSONFile(trCachePath(dataDir), doc) || !doc.is_object()) return {};
    TrCache cache;
    for (const auto& [key, value] : doc.items()) {
        // One entry without string "en" and "via" discards the whole file's cache, not just that
        // entry.
        if (!value.is_object()) return {};
        const auto en = value.find("en");
        const auto via = value.find("via");
        if (en == value.end() || !en->is_string() || via == value.end() || !via->is_string()) return {};
        cache[key] = trEntry{en->get<std::string>(), via->get<std::string>()};
    }
    return cache;
}

Status saveTrCache(const fs::path& dataDir, TrCache& cache) {
    // Clearing also empties the caller's in-memory map, so at 3001 entries both memory and file
    // start over empty.
    if (cache.size() > kTrCacheLimit) cache.clear();
    nlohmann::json doc = nlohmann::json::object();
    for (const auto& [key, entry] : cache) doc[key] = {{"en", entry.EN}, {"via", entry.Via}};
    std::error_code ec;
    // A folder that cannot be made is ignored here; writeJSONFile then reports the failure.
    fs::create_directories(trCachePath(dataDir).parent_path(), ec);
    return writeJSONFile(trCachePath(dataDir), doc);
}

void forgetTrCachesForTests() {
    std::lock_guard lock(trCaches().mu);
    trCaches().loaded.clear();
}

TranslatedQuery translateQuery(const fs::path& dataDir, std::string_view query) {
    const std::string text = join(fields(query), " ");
    // Text without Hangul goes back as typed, not lower-cased.
    if (!containsHangul(text)) return {text, ""};

    const std::string key = lowerAscii(text);
    TrCaches& caches = trCaches();
    {
        std::lock_guard lock(caches.mu);
        auto slot = caches.loaded.find(dataDir);
        if (slot == caches.loaded.end()) slot = caches.loaded.emplace(dataDir, loadTrCache(dataDir)).first;
        if (auto hit = slot->second.find(key); hit != slot->second.end()) return {hit->second.EN, hit->second.Via};
    }

    const TranslatedQuery untranslated{text, ""};
    const std::string dict = dictTranslate(key);
    std::string candidate;
    std::string via = "dict";
    bool keep = false;
    if (!containsHangul(dict)) {
        candidate = dict;
        keep = true;
    } else {
        // The whole query goes to the service with noise words removed, not just the unknown
        // words. If the service fails, returns nothing or keeps Hangul, the dictionary's English
        // words alone are returned as "dict" but not cached, so a later call can ask the service
        // again.
        auto mt = machineTranslate(join(searchTokens(key), " "));
        if (mt && !mt->empty() && !containsHangul(*mt)) {
            candidate = std::move(*mt);
            via = "mt";
            keep = true;
        } else {
            std::vector<std::string> known = fields(dict);
            std::erase_if(known, [](const std::string& w) { return containsHangul(w); });
            if (known.empty()) return untranslated;
            candidate = join(known, " ");
        }
    }

    std::string english = cleanEnglishQuery(candidate);
    // Cleaning can leave nothing ("the mod" is all stop words); the text as typed is then
    // returned.
    if (english.empty() || containsHangul(english)) return untranslated;
    if (keep) {
        std::lock_guard lock(caches.mu);
        // operator[] recreates the folder's entry if it was dropped while the lock was free.
        TrCache& cache = caches.loaded[dataDir];
        cache[key] = trEntry{english, via};
        (void)saveTrCache(dataDir, cache);  // a cache that cannot be written only costs a request next time
    }
    return {std::move(english), std::move(via)};
}

}  // namespace bv
