// Bedrock players on Java servers: the Geyser and Floodgate plug-ins
// installed, removed and read back into the server's run-time state, and
// Geyser's configuration pointed at the playit.gg NetherNet signaling, all
// through the line-preserving YAML editor so the user's own lines stay.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "net/yaml_lines.h"
#include "server/server.h"

namespace bv {

// What crossplay needs from the folders this one does not reach; start-up
// hands the functions in. Without them the ViaVersion step is skipped and the
// add-on index is left alone.
struct CrossplaySupport {
    // The Paper game versions, newest first.
    std::function<Result<std::vector<std::string>>()> paperVersions;
    // Installs ViaVersion into the server's plugins (forced).
    std::function<Status(Server&)> installViaVersion;
    // Removes the add-on index entries whose name `drop` accepts, under the
    // index's own lock.
    std::function<Status(Server&, const std::function<bool(const std::string&)>& drop)> dropIndexEntries;
};
void setCrossplaySupport(CrossplaySupport support);

inline constexpr int kDefaultBedrockPort = 19132;
inline constexpr const char* kMinCrossplayVersion = "1.20.5";

struct GeyserDownload {
    std::string file;   // the name it was saved under
    std::string label;  // "<version> (빌드 <n>)"
};
// The newest build of a GeyserMC project for a platform, checked against its
// SHA-256, into `folder`.
Result<GeyserDownload> geyserDownload(std::string_view project, std::string_view platform,
                                      const std::filesystem::path& folder);

// A file name of Geyser or Floodgate ("geyser….jar", "floodgate….jar", any case).
bool isCrossplayJar(std::string_view name);
struct CrossplayJars {
    bool hasGeyser = false;
    std::vector<std::filesystem::path> paths;
};
CrossplayJars crossplayJars(const Server& server);

std::filesystem::path geyserConfigPath(const Server& server);

struct GeyserNet {
    int port = kDefaultBedrockPort;
    int webrtcPort = 0;      // 0: none, or the same as `port`
    std::string transport;   // lower case
    std::string signaling;   // lower case: "builtin", "nxs", "hybrid" or ""
};
GeyserNet readGeyserNet(const yamlDoc& doc);
// (19132, 0, "", "") when the file cannot be read.
GeyserNet readGeyserNet(const Server& server);

// Once per server as the registry loads, before it is shared.
void loadNetState(Server& server);
// Brings the crossplay flag and Geyser's values up to date with the plugins
// folder and the configuration; saves the registry and publishes on a change.
void refreshCrossplay(Server& server);
Status enableCrossplay(Server& server);
Status disableCrossplay(Server& server);
// A console warning when Geyser still uses the transport new game clients cannot.
void warnGeyserTransport(Server& server);

// The tunnel token alone, when the pasted text is nothing else.
std::optional<std::string> bareToken(std::string_view text);
// The nodes merged under `bedrock` for a bare token.
std::vector<yamlNode> playitTokenNodes(std::string_view token);
// Where each part of a pasted snippet goes, from its top-level keys.
Result<std::vector<yamlTarget>> geyserSnippetTargets(const std::vector<yamlNode>& nodes);

// Merges a snippet (or a bare token) into Geyser's configuration, keeping the
// previous file as config.yml.before-playit.
Status applyGeyserSnippet(Server& server, std::string_view text);
// "builtin", "nxs" or "hybrid".
Status setGeyserSignaling(Server& server, std::string_view mode);
// The label the console and the page use for a signaling mode.
std::string signalingLabel(std::string_view mode);

}  // namespace bv
