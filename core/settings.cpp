/*
 * Resolves each setting from a table of environment variable names and defaults. setting finds the
 * enumerator's row, prefers the variable whenever it is set, and trims trailing slashes from most
 * values. modpackHosts and productUserAgent are built on setting and read it afresh on each call.
 */
#include "core/settings.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include <fmt/format.h>

#include "core/product.h"
#include "core/text.h"
#include "platform/platform.h"

namespace bv {
namespace {

// A null fallback means fallbackOf computes the default at run time; an empty string means the
// setting has no default.
struct SettingRow {
    Setting which;
    const char* env;
    const char* fallback;
};

// The update file and the product page stay empty until the program is
// published: an empty address means "no update known".
constexpr SettingRow kSettings[] = {
    {Setting::MojangMetaUrl, "BV_MOJANG_META_URL", "https://piston-meta.mojang.com"},
    {Setting::MojangAssetsUrl, "BV_MOJANG_ASSETS_URL", "https://resources.download.minecraft.net"},
    {Setting::PaperApiUrl, "BV_PAPER_API_URL", "https://fill.papermc.io"},
    {Setting::PurpurApiUrl, "BV_PURPUR_API_URL", "https://api.purpurmc.org"},
    {Setting::FabricMetaUrl, "BV_FABRIC_META_URL", "https://meta.fabricmc.net"},
    {Setting::ForgeMavenUrl, "BV_FORGE_MAVEN_URL", "https://maven.minecraftforge.net"},
    {Setting::ForgeFilesUrl, "BV_FORGE_FILES_URL", "https://files.minecraftforge.net"},
    {Setting::NeoforgeMavenUrl, "BV_NEOFORGE_MAVEN_URL", "https://maven.neoforged.net"},
    {Setting::GithubApiUrl, "BV_GITHUB_API_URL", "https://api.github.com"},
    {Setting::ArclightOwner, "BV_ARCLIGHT_OWNER", "IzzelAliz"},
    {Setting::SpigotHubUrl, "BV_SPIGOT_HUB_URL", "https://hub.spigotmc.org"},
    {Setting::AdoptiumApiUrl, "BV_ADOPTIUM_API_URL", "https://api.adoptium.net"},
    {Setting::ModrinthApiUrl, "BV_MODRINTH_API_URL", "https://api.modrinth.com"},
    {Setting::MymemoryUrl, "BV_MYMEMORY_URL", "https://api.mymemory.translated.net"},
    {Setting::BedrockLinksUrl, "BV_BEDROCK_LINKS_URL", "https://net-secondary.web.minecraft-services.net"},
    {Setting::BedrockDownloadUrl, "BV_BEDROCK_DOWNLOAD_URL", "https://www.minecraft.net"},
    {Setting::BedrockVersionsUrl, "BV_BEDROCK_VERSIONS_URL",
     "https://raw.githubusercontent.com/Bedrock-OSS/BDS-Versions/main"},
    {Setting::GeyserApiUrl, "BV_GEYSER_API_URL", "https://download.geysermc.org"},
    {Setting::PlayitDownloadUrl, "BV_PLAYIT_DOWNLOAD_URL", nullptr},  // the release file for this system
    {Setting::PlayitReleaseApiUrl, "BV_PLAYIT_RELEASE_API_URL",
     "https://api.github.com/repos/playit-cloud/playit-agent/releases/latest"},
    {Setting::PlayitSignalingUrl, "BV_PLAYIT_SIGNALING_URL", "https://nethernet.playit.gg"},
    {Setting::UpnpDescriptionUrl, "BV_UPNP_DESCRIPTION_URL", ""},
    // The primary answers /v2/status/..., the fallback /3/...
    {Setting::StatusPrimaryUrl, "BV_STATUS_PRIMARY_URL", "https://api.mcstatus.io"},
    {Setting::StatusFallbackUrl, "BV_STATUS_FALLBACK_URL", "https://api.mcsrvstat.us"},
    {Setting::IpEchoUrl, "BV_IP_ECHO_URL", "https://api.ipify.org"},
    {Setting::IpCheckPageUrl, "BV_IP_CHECK_PAGE_URL", ""},
    {Setting::UfwProgram, "BV_UFW_PROGRAM", "ufw"},
    {Setting::FirewallCmdProgram, "BV_FIREWALL_CMD_PROGRAM", "firewall-cmd"},
    {Setting::PkexecProgram, "BV_PKEXEC_PROGRAM", "pkexec"},
    {Setting::UpdateFileUrl, "BV_UPDATE_FILE_URL", ""},
    {Setting::ProductPageUrl, "BV_PRODUCT_PAGE_URL", ""},
    {Setting::SitePrefix, "BV_SITE_PREFIX", ""},
    {Setting::ContactEmail, "BV_CONTACT_EMAIL", "brightvane@norvale.example"},
    {Setting::SharedTempFolder, "BV_SHARED_TEMP_DIR", ""},
    // The four hosts the .mrpack format allows its downloads from.
    {Setting::ModpackHosts, "BV_MODPACK_HOSTS", "cdn.modrinth.com,github.com,raw.githubusercontent.com,gitlab.com"},
    {Setting::CaBundle, "BV_CA_BUNDLE", ""},
    {Setting::Opener, "BV_OPENER", ""},
    {Setting::WindowBrowser, "BV_WINDOW_BROWSER", ""},
    {Setting::WebhookAllowLoopback, "BV_WEBHOOK_ALLOW_LOOPBACK", ""},
};

// A linear scan of the table, repeated on every call to setting; nothing is cached.
const SettingRow& row(Setting which) {
    for (const auto& r : kSettings)
        if (r.which == which) return r;
    return kSettings[0];  // unreachable: every enumerator has a row
}

// PlayitDownloadUrl is the only row with a null fallback. Its default is the latest-release
// download path followed by the asset name from the platform layer.
std::string fallbackOf(const SettingRow& r) {
    if (r.fallback) return r.fallback;
    return "https://github.com/playit-cloud/playit-agent/releases/latest/download/" +
           std::string(platform::playitReleaseAsset());
}

std::string withoutTrailingSlash(std::string_view s) {
    while (s.size() > 1 && s.back() == '/' && !s.ends_with("://")) s.remove_suffix(1);
    return std::string(s);
}

}  // namespace

std::string setting(Setting which) {
    const SettingRow& r = row(which);
    // A variable that is set but empty still wins, since only a null getenv falls back to the
    // default.
    const char* env = std::getenv(r.env);
    const std::string value = env ? env : fallbackOf(r);
    // These seven are returned as given, trailing slashes included. Every other setting, including
    // program names such as UfwProgram, goes through withoutTrailingSlash.
    if (which == Setting::SitePrefix || which == Setting::ContactEmail || which == Setting::ArclightOwner ||
        which == Setting::ModpackHosts || which == Setting::CaBundle || which == Setting::Opener ||
        which == Setting::WindowBrowser)
        return std::string(value);
    return withoutTrailingSlash(value);
}

const char* settingEnvName(Setting which) { return row(which).env; }

std::vector<std::string> modpackHosts() {
    std::vector<std::string> hosts;
    const std::string list = setting(Setting::ModpackHosts);
    size_t start = 0;
    // The <= reads the item after the last comma. Items are trimmed and lower-cased, and blank
    // ones are dropped. For example " CDN.Modrinth.com,,github.com," gives cdn.modrinth.com and
    // github.com.
    while (start <= list.size()) {
        const size_t comma = std::min(list.find(',', start), list.size());
        const std::string host = lowerAscii(trimSpace(std::string_view(list).substr(start, comma - start)));
        if (!host.empty()) hosts.push_back(host);
        start = comma + 1;
    }
    return hosts;
}

std::string productUserAgent() {
    // Reads ContactEmail at each call, so it always reflects the current environment.
    return fmt::format("{}/{} ({})", kUserAgentProduct, kProductVersion, setting(Setting::ContactEmail));
}

}  // namespace bv
