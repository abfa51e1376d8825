// Build settings: the base address of every outside service, the contact
// address in the User-Agent and the pages of the maker's own site. Each has
// the product default and can be replaced by an environment variable of the
// same name (tests point them at fakes on 127.0.0.1).
#pragma once

#include <string>
#include <vector>

namespace bv {

enum class Setting {
    MojangMetaUrl,
    MojangAssetsUrl,
    PaperApiUrl,
    PurpurApiUrl,
    FabricMetaUrl,
    ForgeMavenUrl,
    ForgeFilesUrl,
    NeoforgeMavenUrl,
    GithubApiUrl,
    ArclightOwner,
    SpigotHubUrl,
    AdoptiumApiUrl,
    ModrinthApiUrl,
    MymemoryUrl,
    BedrockLinksUrl,
    BedrockDownloadUrl,
    BedrockVersionsUrl,
    GeyserApiUrl,
    PlayitDownloadUrl,    // the agent program itself (this system's build of the latest release)
    PlayitReleaseApiUrl,  // the latest release's record, with each file's SHA-256
    PlayitSignalingUrl,   // the tunnel service's NetherNet signaling endpoint for Geyser
    UpnpDescriptionUrl,   // a router's description read directly; empty: found over SSDP
    StatusPrimaryUrl,
    StatusFallbackUrl,
    IpEchoUrl,
    IpCheckPageUrl,      // the maker's own page that shows a visitor's IP; empty: none yet
    UfwProgram,          // the firewall tools run for the firewall state and rules
    FirewallCmdProgram,
    PkexecProgram,
    UpdateFileUrl,
    ProductPageUrl,
    SitePrefix,
    ContactEmail,
    SharedTempFolder,  // a folder every user may write to; empty: the system's (platform::sharedWritableFolders)
    ModpackHosts,      // hosts a modpack's files may come from, comma-separated
    CaBundle,          // a PEM file of trusted certificates; empty: the system's
    Opener,            // the program that opens folders, files and web pages; empty: the desktop's
    WindowBrowser,     // the browser that shows the program's window; empty: the first one installed
    WebhookAllowLoopback,  // "1": a notification webhook may be http://127.0.0.1:<port>/... (tests' fakes)
};

// The value in force: the environment variable when set, else the default.
// Base addresses come without a trailing slash.
std::string setting(Setting which);

// The environment variable that overrides a setting, e.g. "BV_PAPER_API_URL".
const char* settingEnvName(Setting which);

// The hosts of the ModpackHosts setting, trimmed and in lower case.
std::vector<std::string> modpackHosts();

// "NorvaleBrightvane/1.2.0 (<contact>)".
std::string productUserAgent();

}  // namespace bv
