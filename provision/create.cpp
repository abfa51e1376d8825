// Creating a new server and importing an existing server folder.
#include "provision/create.h"

#include "core/text.h"

#include <charconv>
#include <climits>
#include <cstdint>
#include <mutex>
#include <system_error>

#include "core/json_file.h"
#include "core/local_time.h"
#include "core/paths.h"
#include "core/random.h"
#include "core/version_compare.h"
#include "platform/platform.h"
#include "server/catalogue.h"
#include "provision/install.h"
#include "server/run_script.h"
#include "provision/versions.h"
#include "server/eula.h"
#include "server/properties.h"

namespace bv {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// applyDefaults uses these: the Java and Bedrock default ports, and the memory that replaces any
// maxRam below kMinRam.
constexpr int kJavaPort = 25565;
constexpr int kBedrockPort = 19132;
constexpr int kDefaultRam = 4096;
constexpr int kMinRam = 512;

std::string trimQuotes(std::string_view text) {
    while (!text.empty() && text.front() == '"') text.remove_prefix(1);
    while (!text.empty() && text.back() == '"') text.remove_suffix(1);
    return std::string(text);
}

Error badField(std::string_view key, std::string_view kind) {
    return badRequest(fmt::format("{}는 {} 값이어야 합니다", key, kind));
}

// Readers for one key: absent or null leaves `out` alone.
Status readField(const json& body, const char* key, std::string& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_string()) return fail(badField(key, "문자열"));
    out = it->get<std::string>();
    return {};
}

Status readField(const json& body, const char* key, int& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    // Only JSON integers within int range pass: 3000000000 is unsigned and above INT_MAX, so it
    // fails; -1 fits; floats, strings and booleans fail.
    const bool fits = it->is_number_unsigned() ? it->get<std::uint64_t>() <= INT_MAX
                      : it->is_number_integer()  ? it->get<std::int64_t>() >= INT_MIN && it->get<std::int64_t>() <= INT_MAX
                                                 : false;
    if (!fits) return fail(badField(key, "정수"));
    out = static_cast<int>(it->get<std::int64_t>());
    return {};
}

Status readField(const json& body, const char* key, bool& out) {
    const auto it = body.find(key);
    if (it == body.end() || it->is_null()) return {};
    if (!it->is_boolean()) return fail(badField(key, "참/거짓"));
    out = it->get<bool>();
    return {};
}

Status readField(const json& body, const char* key, std::optional<bool>& out) {
    bool value = false;
    // Absent or null leaves the optional empty, so later "== false" tests tell an explicit false
    // from no value; a non-boolean fails through the bool reader.
    if (body.contains(key) && !body.at(key).is_null()) {
        if (auto read = readField(body, key, value); !read) return read;
        out = value;
    }
    return {};
}

// Zero and negatives count as outside, so an unset port gets a default.
bool outsidePorts(int port) { return port < 1 || port > 65535; }

// Port, crossplay and memory as creation stores them.
void applyDefaults(CreateRequest& r) {
    // The Bedrock check comes first: a bedrock request with port 0 or 25565 gets 19132, a java
    // request with port 0 gets 25565.
    if (r.type == "bedrock" && (outsidePorts(r.port) || r.port == kJavaPort)) r.port = kBedrockPort;
    if (outsidePorts(r.port)) r.port = kJavaPort;
    // Only types that take the Bedrock bridge keep the request for it.
    if (lookupType(r.type).crossplay.empty()) r.crossplay = false;
    // Any maxRam below 512, including an unset 0, becomes 4096.
    if (r.maxRam < kMinRam) r.maxRam = kDefaultRam;
}

Status validate(const CreateRequest& r) {
    // Runs before the defaults, on the trimmed name; the first failing check's message is
    // returned, and only the custom type may omit the version.
    if (r.name.empty()) return fail("서버 이름을 입력해 주세요");
    if (lookupType(r.type).id.empty()) return fail("서버 종류를 선택해 주세요");
    if (r.type != "custom" && r.mcVersion.empty()) return fail("마인크래프트 버전을 선택해 주세요");
    if (!r.eula) return fail("Minecraft EULA에 동의해야 서버를 만들 수 있습니다");
    return {};
}

ServerConfig newConfig(const CreateRequest& r) {
    ServerConfig c;
    c.id = randomHex(6);
    c.name = r.name;
    c.type = r.type;
    c.mcVersion = r.mcVersion;
    c.loaderVersion = r.loaderVersion;
    // minRam is set equal to maxRam.
    c.minRam = r.maxRam;
    c.maxRam = r.maxRam;
    c.autoRestart = true;
    c.eula = true;
    c.fabricApi = r.fabricApi;
    c.port = r.port;
    c.crossplay = r.crossplay;
    c.createdAt = rfc3339();
    c.modpack = r.modpack;
    c.kestrelFlags = r.type == "paper" || r.type == "purpur";
    return c;
}

// The new folder below servers/. Two servers whose names and first four id
// digits agree would share a folder, so such an id is drawn again.
Result<fs::path> makeServerDir(ServerRegistrar& registry, ServerConfig& config) {
    auto [abs, rel] = registry.newServerDir(config.name, config.id);
    // At most 16 further ids are drawn while the folder path already exists.
    for (int tries = 0; fs::exists(abs) && tries < 16; ++tries) {
        config.id = randomHex(6);
        std::tie(abs, rel) = registry.newServerDir(config.name, config.id);
    }
    std::error_code ec;
    fs::create_directories(abs, ec);
    // Permissions are set only after creation succeeded, and a failure of either fails the create.
    if (!ec)
        fs::permissions(abs, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                 fs::perms::others_read | fs::perms::others_exec, ec);
    if (ec)
        return fail(wrap("서버 폴더를 만들지 못했습니다. 데이터 폴더에 쓸 수 있는지 확인해 주세요: {}",
                         Error(ec.message()).tag(ec)));
    // The config keeps the relative path while the caller gets the absolute one.
    config.dir = rel;
    return abs;
}

std::string bedrockServerName(const CreateRequest& r) {
    std::string text = std::string(trimSpace(r.motd));
    if (text.empty()) text = r.name;
    std::string out;
    // Carriage returns are dropped and semicolons and line feeds become spaces: "My\r\nServer;1"
    // becomes "My Server 1".
    for (char c : text) {
        if (c == '\r') continue;
        out += (c == ';' || c == '\n') ? ' ' : c;
    }
    return out;
}

// Bedrock settings are applied once the server software is unpacked.
Status writeBedrockInit(const fs::path& folder, const CreateRequest& r) {
    // ordered_json keeps the keys in the order written; online-mode appears only when explicitly
    // false, so an unset value leaves the server's default.
    nlohmann::ordered_json init = nlohmann::ordered_json::object();
    init["server-name"] = bedrockServerName(r);
    init["allow-cheats"] = r.cheats ? "true" : "false";
    if (r.onlineMode == false) init["online-mode"] = "false";
    return writeJSONFile(folder / ".rovo-init.json", init);
}

Status writeJavaFiles(const fs::path& folder, const CreateRequest& r) {
    Properties props;
    props.Set("server-port", std::to_string(r.port));
    const std::string motd = std::string(trimSpace(r.motd));
    props.Set("motd", motd.empty() ? r.name : motd);
    props.Set("white-list", "false");
    if (r.onlineMode == false) props.Set("online-mode", "false");
    if (r.hardcore) {
        props.Set("hardcore", "true");
        // Versions before 1.13 get the numeric difficulty "3", later ones "hard", as cmpVer orders
        // them.
        props.Set("difficulty", cmpVer(r.mcVersion, "1.13") < 0 ? "3" : "hard");
    }
    if (auto saved = props.Save(folder / "server.properties"); !saved) return saved;
    (void)ensureEula(folder);
    return {};
}

// The default starter; InstallInBackground's result is ignored.
void installOnOwnThread(const std::shared_ptr<Server>& server) { (void)InstallInBackground(server); }

// starterMu guards the slot; startInstall copies the starter under it and calls the copy unlocked,
// so a starter may run long or replace the slot.
std::mutex starterMu;
InstallStarter& starterSlot() {
    static InstallStarter starter = installOnOwnThread;
    return starter;
}

void startInstall(const std::shared_ptr<Server>& server) {
    InstallStarter starter;
    {
        std::lock_guard lock(starterMu);
        starter = starterSlot();
    }
    starter(server);
}

// The leading integer of a properties value ("25570", " 25570 # x");
// nothing when it does not start with one.
std::optional<int> leadingInt(std::string_view text) {
    const std::string trimmed = std::string(trimSpace(text));
    const char* first = trimmed.data();
    // A leading '+' is skipped because from_chars does not accept it; a leading '-' is parsed.
    if (!trimmed.empty() && trimmed.front() == '+') ++first;
    int value = 0;
    const auto [end, ec] = std::from_chars(first, trimmed.data() + trimmed.size(), value);
    // " 25570 # x" gives 25570; "abc" has no digits and a value past int range gives
    // result_out_of_range, both returning nothing.
    if (ec != std::errc() || end == first) return std::nullopt;
    return value;
}

// A jar named by the user is started from the folder, so it has to be a file
// of the folder: no absolute path, no climbing out, no link leading out.
Status jarInsideFolder(const fs::path& folder, const std::string& jar) {
    const fs::path named = toPath(jar);
    std::error_code ec;
    // weakly_canonical resolves links in the part that exists, so a link leading out is caught:
    // "../other/server.jar" ends outside and fails, as does any rooted name.
    const fs::path real = fs::weakly_canonical(folder / named, ec);
    const fs::path realFolder = fs::weakly_canonical(folder, ec);
    if (named.has_root_path() || named.has_root_name() || ec || !isInside(realFolder, real))
        return fail("서버 jar 파일은 가져올 폴더 안에 있어야 합니다. 폴더 안의 jar 파일 이름(예: server.jar)을 입력해 "
                    "주세요");
    return {};
}

Result<std::vector<std::string>> importLaunch(const fs::path& folder, const CreateRequest& r) {
    // Without a named jar, a run script found in the folder is used first; otherwise the named or
    // guessed jar must lie inside the folder and be a regular file.
    if (r.importJar.empty())
        if (auto script = parseRunScript(folder)) return script;
    const std::string jar = r.importJar.empty() ? guessServerJar(folder) : r.importJar;
    if (!jar.empty())
        if (auto inside = jarInsideFolder(folder, jar); !inside) return fail(inside.error());
    std::error_code ec;
    if (jar.empty() || !fs::is_regular_file(folder / toPath(jar), ec))
        return fail("서버 jar 파일을 찾지 못했습니다. jar 파일 이름을 직접 입력해 주세요");
    return std::vector<std::string>{"-jar", jar};
}

std::string joined(const std::vector<std::string>& args) {
    std::string out;
    // Joins with single spaces: {"-jar", "server.jar"} gives "-jar server.jar".
    for (const auto& a : args) out += (out.empty() ? "" : " ") + a;
    return out;
}

}  // namespace

Result<CreateRequest> createRequestFromJSON(const json& body) {
    CreateRequest r;
    Status st;
    const auto read = [&](const char* key, auto& field) {
        // Each read runs only while st still succeeds, so the first bad key's error is returned;
        // unknown keys are ignored and absent ones keep the CreateRequest defaults.
        if (st) st = readField(body, key, field);
    };
    read("name", r.name);
    read("type", r.type);
    read("mcVersion", r.mcVersion);
    read("loaderVersion", r.loaderVersion);
    read("port", r.port);
    read("maxRam", r.maxRam);
    read("eula", r.eula);
    read("fabricApi", r.fabricApi);
    read("motd", r.motd);
    read("onlineMode", r.onlineMode);
    read("importDir", r.importDir);
    read("importJar", r.importJar);
    read("javaMajor", r.javaMajor);
    read("modLoader", r.modLoader);
    read("crossplay", r.crossplay);
    read("cheats", r.cheats);
    read("hardcore", r.hardcore);
    if (!st) return fail(st.error());
    return r;
}

Result<std::shared_ptr<Server>> createServer(ServerRegistrar& registry, CreateRequest request) {
    // Trimmed before validation, so a name of only blanks counts as empty.
    request.name = std::string(trimSpace(request.name));
    if (auto valid = validate(request); !valid) return fail(valid.error());
    applyDefaults(request);
    ServerConfig config = newConfig(request);
    // A custom server is imported from an existing folder: no new folder and no install.
    if (request.type == "custom") return importServer(registry, std::move(config), request);

    auto folder = makeServerDir(registry, config);
    if (!folder) return fail(folder.error());
    Status prepared = request.type == "bedrock" ? writeBedrockInit(*folder, request) : writeJavaFiles(*folder, request);
    // The prepare hook runs only after the settings files were written.
    if (prepared && request.prepare) prepared = request.prepare(*folder);
    if (!prepared) {
        std::error_code ec;
        // On any failure the new folder is removed so no half-made server folder stays; removal
        // errors are ignored.
        platform::removeAll(*folder, ec);
        return fail(prepared.error());
    }
    // The server is registered only once its folder is ready, and the install starts right after.
    auto server = registry.addServer(std::move(config));
    startInstall(server);
    return server;
}

Result<std::shared_ptr<Server>> importServer(ServerRegistrar& registry, ServerConfig config, const CreateRequest& request) {
    const std::string dirText = trimQuotes(std::string(trimSpace(request.importDir)));
    if (dirText.empty() || !dirExists(toPath(dirText))) return fail("가져올 서버 폴더를 찾을 수 없습니다");
    std::error_code ec;
    // Made absolute and normalised, with a trailing separator removed as in extractionRoot; if
    // absolute fails, the text is used as given.
    fs::path folder = fs::absolute(toPath(dirText), ec).lexically_normal();
    if (ec) folder = toPath(dirText);
    if (folder.has_relative_path() && !folder.has_filename()) folder = folder.parent_path();

    config.modLoader = request.modLoader;
    // A javaMajor of 0 means unset, so one is derived from the Minecraft version.
    config.javaMajor = request.javaMajor != 0 ? request.javaMajor : javaForMC(config.mcVersion);
    auto launch = importLaunch(folder, request);
    if (!launch) return fail(launch.error());
    config.launch = std::move(*launch);
    // The folder's own server-port wins when it starts with an integer; "server-port=0" gives 0,
    // which then becomes 25565.
    if (auto props = readProperties(folder / "server.properties"); props && props->Has("server-port"))
        if (auto port = leadingInt(props->Get("server-port"))) config.port = *port;
    if (config.port == 0) config.port = kJavaPort;
    // An imported server keeps its absolute folder, while created servers store a path relative to
    // servers/.
    config.dir = pathText(folder);
    config.installed = true;

    auto server = registry.addServer(std::move(config));
    // Imported files are already in place, so the server starts as installed and stopped and is
    // published at once.
    server->setStatus(status::kStopped);
    server->sys("기존 서버를 가져왔습니다: {} ({})", pathText(folder), joined(server->config().launch));
    server->publish();
    return server;
}

void setInstallStarter(InstallStarter starter) {
    std::lock_guard lock(starterMu);
    // An empty starter restores the default one.
    starterSlot() = starter ? std::move(starter) : InstallStarter(installOnOwnThread);
}

}  // namespace bv
