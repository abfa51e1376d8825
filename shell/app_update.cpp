/*
 * Finds the newest release for the update notice. fetchAppUpdate reads the version file through
 * fetchSmall and, when that yields no usable version, scans the product page with
 * highestPageVersion, both within one deadline. checkAppUpdateOnce runs this once per process and
 * stores a success in kept, which appUpdate merges under keptMu with the running version and
 * program folder on every call. appVerCmp orders versions throughout, and shortText trims the
 * release notes.
 */
#include "shell/app_update.h"

#include <algorithm>
#include <charconv>
#include <mutex>
#include <optional>

#include <re2/re2.h>

#include "core/http_client.h"
#include "core/http_errors.h"
#include "core/paths.h"
#include "core/product.h"
#include "core/settings.h"
#include "core/text.h"

namespace bv {

namespace {

std::mutex keptMu;
std::optional<AppUpdate> kept;  // the result of the one check, when it worked

Error deadlinePassed() { return Error("업데이트 확인 시간이 지났습니다").tag(Timeout{}); }

// Length of the white-space character at s[i], 0 when there is none: ASCII
// white space and the Unicode spaces (no-break, ideographic and the like)
// that release notes pasted from elsewhere carry.
size_t spaceLength(std::string_view s, size_t i) {
    // Multi-byte UTF-8 sequences matched by prefix after the single-byte and U+2000–U+200A cases.
    static constexpr std::string_view kWide[] = {
        "\xC2\x85",     "\xC2\xA0",     "\xE1\x9A\x80", "\xE2\x80\xA8", "\xE2\x80\xA9",
        "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80",
    };
    const char c = s[i];
    // Tab through carriage return are bytes 9 to 13.
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    const std::string_view rest = s.substr(i);
    // U+2000 to U+200A
    if (rest.size() >= 3 && rest.starts_with("\xE2\x80") && static_cast<unsigned char>(rest[2]) >= 0x80 &&
        static_cast<unsigned char>(rest[2]) <= 0x8A)
        return 3;
    for (auto wide : kWide)
        if (rest.starts_with(wide)) return wide.size();
    // Also 0 for any byte of a multi-byte character that is not white space.
    return 0;
}

// UTF-8 continuation bytes have the form 10xxxxxx.
bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// An integer part of a version, else 0.
long long versionPart(std::string_view part) {
    long long value = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    // The whole part must parse: "10" gives 10, while "", "3a" or a value too large for long long
    // give 0.
    if (ec != std::errc() || end != part.data() + part.size() || part.empty()) return 0;
    return value;
}

// Splits at every dot and keeps empty parts: "1..2." gives {"1", "", "2", ""}, and text without a
// dot gives one part.
std::vector<std::string_view> dottedParts(std::string_view text) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t dot = text.find('.', start);
        parts.push_back(text.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start));
        if (dot == std::string_view::npos) return parts;
        start = dot + 1;
    }
}

RE2::Options bytesOptions() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);  // a page may carry any bytes
    options.set_log_errors(false);
    return options;
}

// The highest of every capture of `pattern` in the text (the first of equal ones).
std::string highestMatch(std::string_view text, const RE2& pattern) {
    std::string best;
    re2::StringPiece rest(text.data(), text.size());
    std::string found;
    // FindAndConsume moves rest past each match and stores the first capture group in found; only
    // a strictly higher version replaces best, so the first of equal ones stays.
    while (RE2::FindAndConsume(&rest, pattern, &found))
        if (best.empty() || appVerCmp(found, best) > 0) best = found;
    return best;
}

// The version of the version file, cleaned, when it is a usable one.
std::optional<std::string> fileVersion(const nlohmann::json& doc) {
    // Two to four numeric parts, matched in full after trimming and dropping one leading 'v': "
    // v1.4.2 " gives "1.4.2", while "1" or "1.4-beta" give nullopt.
    static const RE2 kDotted(R"(\d+(\.\d+){1,3})", bytesOptions());
    if (!doc.is_object() || !doc.contains("version") || !doc["version"].is_string()) return std::nullopt;
    std::string_view version = trimSpace(doc["version"].get_ref<const std::string&>());
    if (version.starts_with('v')) version.remove_prefix(1);
    if (!RE2::FullMatch(version, kDotted)) return std::nullopt;
    return std::string(version);
}

std::string textField(const nlohmann::json& doc, const char* key) {
    auto it = doc.find(key);
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

nlohmann::ordered_json toJson(const AppUpdate& update) {
    return {{"current", update.current}, {"latest", update.latest}, {"available", update.available},
            {"page", update.page},       {"notes", update.notes},   {"folder", update.folder}};
}

// Only a successful fetch is kept; a failure leaves kept empty, and call_once never runs the check
// again in this process.
void checkAppUpdateOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        auto found = fetchAppUpdate(UpdateClock::now() + kUpdateCheckDeadline);
        if (!found) return;  // no update known: nothing to tell anyone
        std::lock_guard lock(keptMu);
        kept = std::move(*found);
    });
}

AppUpdate appUpdate(const std::filesystem::path& programFolder) {
    checkAppUpdateOnce();
    // The page comes from the setting unless a kept result replaces it; with nothing kept, latest
    // stays "" and available false.
    AppUpdate out{.current = kProductVersion, .page = setting(Setting::ProductPageUrl)};
    {
        std::lock_guard lock(keptMu);
        if (kept) {
            out.latest = kept->latest;
            out.page = kept->page;
            out.notes = kept->notes;
            // "1.10.0" against "1.9.3" compares 10 with 9, so available is true.
            out.available = appVerCmp(out.latest, out.current) > 0;
        }
    }
    out.folder = pathText(programFolder);
    return out;
}

Result<AppUpdate> fetchAppUpdate(UpdateClock::time_point deadline) {
    const std::string productPage = setting(Setting::ProductPageUrl);
    if (auto body = fetchSmall(deadline, setting(Setting::UpdateFileUrl))) {
        // Parsing without exceptions turns bad JSON into a discarded value, which fileVersion
        // refuses because it is not an object, so the code falls through to the page.
        const auto doc = nlohmann::json::parse(*body, nullptr, false);
        if (auto version = fileVersion(doc)) {
            AppUpdate out{.latest = std::move(*version), .page = productPage,
                          .notes = shortText(textField(doc, "notes"), 200)};
            // Only a page on the maker's own site: the file must not send
            // the user anywhere else to download a program.
            const std::string prefix = setting(Setting::SitePrefix);
            const std::string filePage = textField(doc, "page");
            const std::string_view page = trimSpace(filePage);
            // An empty prefix means the file's page is never used.
            if (!prefix.empty() && page.starts_with(prefix)) out.page = std::string(page);
            return out;
        }
    }
    // The page is tried only while time is left; its result carries no notes.
    if (UpdateClock::now() >= deadline) return fail(deadlinePassed());
    auto version = pageVersion(deadline);
    if (!version) return std::unexpected(version.error());
    return AppUpdate{.latest = std::move(*version), .page = productPage};
}

Result<std::string> fetchSmall(UpdateClock::time_point deadline, std::string_view url) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - UpdateClock::now());
    if (left <= std::chrono::milliseconds(0)) return fail(deadlinePassed());
    auto request = newRequest("GET", url);
    if (!request) return std::unexpected(request.error());
    request->setHeader("Cache-Control", "no-cache");
    HttpClient client = shortClient();
    // The client's own total limit is kept when it is shorter than what is left; a limit of 0 is
    // replaced by the time left.
    client.total = client.total.count() > 0 ? std::min(client.total, left) : left;
    // One byte more than allowed tells a body that is too long from one that fits.
    auto response = send(client, *request, kMaxUpdateBody + 1);
    if (!response) return std::unexpected(response.error());
    // Any status other than 200 is an error.
    if (response->status != 200) return fail(httpError(response->status, url));
    if (response->body.size() > kMaxUpdateBody) return fail("업데이트 정보가 너무 큽니다");
    return std::move(response->body);
}

Result<std::string> pageVersion(UpdateClock::time_point deadline) {
    auto page = fetchSmall(deadline, setting(Setting::ProductPageUrl));
    if (!page) return std::unexpected(page.error());
    std::string version = highestPageVersion(*page);
    if (version.empty()) return fail("홈페이지에서 버전을 찾지 못했습니다");
    return version;
}

std::string highestPageVersion(std::string_view page) {
    // Archive names (two or three parts) take precedence; "v" words of exactly three parts are
    // used only when no archive name matches.
    static const RE2 kArchive(R"(Brightvane-v(\d+\.\d+(?:\.\d+)?)-windows\.zip)", bytesOptions());
    static const RE2 kWord(R"(\bv(\d+\.\d+\.\d+)\b)", bytesOptions());
    std::string best = highestMatch(page, kArchive);
    return best.empty() ? highestMatch(page, kWord) : best;
}

// Missing parts count as 0: "1.2" equals "1.2.0", and "1.10" is higher than "1.9".
int appVerCmp(std::string_view a, std::string_view b) {
    const auto left = dottedParts(a);
    const auto right = dottedParts(b);
    for (size_t i = 0; i < std::max(left.size(), right.size()); ++i) {
        const long long x = i < left.size() ? versionPart(left[i]) : 0;
        const long long y = i < right.size() ? versionPart(right[i]) : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::string shortText(std::string_view text, size_t n) {
    std::string collapsed;
    collapsed.reserve(text.size());
    bool pendingBlank = false;
    for (size_t i = 0; i < text.size();) {
        if (const size_t space = spaceLength(text, i)) {
            // A blank is written only between two non-space characters, so leading and trailing
            // white space disappear.
            pendingBlank = !collapsed.empty();
            i += space;
            continue;
        }
        if (pendingBlank) collapsed += ' ';
        pendingBlank = false;
        collapsed += text[i++];
    }
    // Characters, not bytes: a cut never splits a Korean syllable.
    size_t characters = 0;
    for (size_t i = 0; i < collapsed.size(); ++i) {
        if (continuationByte(collapsed[i])) continue;
        // Counts lead bytes and cuts before character n + 1: with n = 3, "a  b\tcd" collapses to
        // "a b cd" and becomes "a b…". A text of n characters or fewer is returned whole.
        if (characters++ == n) return collapsed.substr(0, i) + "…";
    }
    return collapsed;
}

}  // namespace bv
