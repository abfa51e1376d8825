/*
 * Finds which Bedrock server versions exist and where their archives are. bedrockLatest asks the
 * links service and keeps the first usable link of this system's type, cached for 15 minutes.
 * bedrockOlder reads the list under this system's key in a versions.json, cached for 6 hours.
 * mergeBedrockVersions joins both into one newest-first list. Every base address comes from
 * settings.
 */
#include "bedrock/bedrock_versions.h"

#include <algorithm>
#include <chrono>
#include <set>

#include <fmt/format.h>
#include <re2/re2.h>

#include "core/cache.h"
#include "core/http_client.h"
#include "core/settings.h"
#include "core/version_compare.h"
#include "platform/platform.h"

namespace bv {

using namespace std::chrono_literals;

namespace {

constexpr size_t kMaxListed = 40;

const RE2& zipPattern() {
    static const RE2 pattern(R"(bedrock-server-(\d+(?:\.\d+)+)\.zip)");
    return pattern;
}

bool plainRelease(const std::string& text) {
    // The pattern is anchored and allows dotted digits only, so 1.21.0 passes and 1.21.0-beta is
    // left out.
    static const RE2 pattern(R"(^\d+(\.\d+)+$)");
    return RE2::PartialMatch(text, pattern);
}

// The maker's links are HTTPS; the configured download location (a mirror,
// or a test's stand-in) is trusted as it is set.
bool safeLink(const std::string& url) {
    // Any HTTPS link passes. Any other link passes only when it begins with the configured
    // download base followed by a slash.
    return url.starts_with("https://") || url.starts_with(setting(Setting::BedrockDownloadUrl) + "/");
}

std::string text(const nlohmann::json& doc, const char* key) {
    const auto it = doc.find(key);
    // A missing key or a non-string value reads as empty, which then fails the type comparison or
    // the version check.
    return it != doc.end() && it->is_string() ? it->get<std::string>() : std::string();
}

}  // namespace

std::string bedrockZipVersion(std::string_view text) {
    std::string version;
    // PartialMatch takes the first archive name found anywhere in the text.
    if (!RE2::PartialMatch(text, zipPattern(), &version)) return {};
    return version;
}

std::string bedrockOfficialUrl(const std::string& version) {
    return fmt::format("{}/bedrockdedicatedserver/{}/bedrock-server-{}.zip", setting(Setting::BedrockDownloadUrl),
                       platform::bedrockDownloadFolder(), version);
}

std::string bedrockDownloadPage() { return setting(Setting::BedrockDownloadUrl) + "/download/server/bedrock"; }

Result<BedrockRelease> pickBedrockRelease(const nlohmann::json& answer) {
    const nlohmann::json* links = nullptr;
    // Any shape other than result.links as an array ends in the same not-found failure.
    if (answer.is_object()) {
        const auto result = answer.find("result");
        if (result != answer.end() && result->is_object()) {
            const auto found = result->find("links");
            if (found != result->end() && found->is_array()) links = &*found;
        }
    }
    if (links)
        for (const auto& link : *links) {
            if (!link.is_object() || text(link, "downloadType") != platform::bedrockLinkType()) continue;
            const std::string url = text(link, "downloadUrl");
            const std::string version = bedrockZipVersion(url);
            // Links without a version in their archive name, or that fail safeLink, are skipped
            // rather than fatal; the first good link wins.
            if (!version.empty() && safeLink(url)) return BedrockRelease{version, url};
        }
    return fail("베드락 서버 다운로드 주소를 찾지 못했습니다");
}

std::vector<std::string> mergeBedrockVersions(const std::optional<std::string>& latest,
                                              const std::vector<std::string>& older) {
    std::vector<std::string> out;
    std::set<std::string> seen;
    // The latest version is listed without the plainRelease check.
    if (latest) {
        out.push_back(*latest);
        seen.insert(*latest);
    }
    for (const auto& v : older) {
        if (seen.contains(v) || !plainRelease(v)) continue;
        // Older entries equal to or above the latest are dropped, so nothing is listed above the
        // published version. With no latest version, every plain version passes.
        if (latest && cmpVer(v, *latest) >= 0) continue;
        seen.insert(v);
        out.push_back(v);
    }
    // This sorts newest first. Versions that compare equal keep their input order, and the latest
    // stays first because nothing at or above it remains.
    std::stable_sort(out.begin(), out.end(), [](const std::string& a, const std::string& b) { return cmpVer(a, b) > 0; });
    // The cut comes after sorting, so the 40 newest versions are kept.
    if (out.size() > kMaxListed) out.resize(kMaxListed);
    return out;
}

Result<BedrockRelease> bedrockLatest() {
    return cached<BedrockRelease>("bedrock-latest", 900s, []() -> Result<BedrockRelease> {
        auto answer = getJSON(setting(Setting::BedrockLinksUrl) + "/api/v1.0/download/links");
        if (!answer) return std::unexpected(answer.error());
        return pickBedrockRelease(*answer);
    });
}

Result<std::vector<std::string>> bedrockOlder() {
    using List = std::vector<std::string>;
    return cached<List>("bedrock-older", 6h, []() -> Result<List> {
        const std::string url = setting(Setting::BedrockVersionsUrl) + "/versions.json";
        auto doc = getJSON(url);
        if (!doc) return std::unexpected(doc.error());
        List out;
        const std::string key(platform::bedrockVersionsKey());
        if (!doc->is_object() || !doc->contains(key) || !(*doc)[key].is_object())
            return fail(parseFailure(url, "no list for " + key));
        const auto& versions = (*doc)[key].find("versions");
        if (versions == (*doc)[key].end() || !versions->is_array()) return fail(parseFailure(url, "no versions"));
        for (const auto& v : *versions)
            if (v.is_string()) out.push_back(v.get<std::string>());
        return out;
    });
}

Result<std::vector<std::string>> bedrockVersions() {
    auto latest = bedrockLatest();
    auto older = bedrockOlder();
    // A failed fetch from either source contributes nothing instead of failing the call.
    const auto merged = mergeBedrockVersions(latest ? std::optional(latest->version) : std::nullopt,
                                             older ? *older : std::vector<std::string>{});
    if (!merged.empty()) return merged;
    // This is reached only when the latest lookup failed, since a found latest is always listed.
    // Its error is returned, and bedrockOlder's error is not reported.
    if (!latest) return std::unexpected(latest.error());
    return fail("베드락 서버 버전을 찾지 못했습니다");
}

}  // namespace bv
