/*
 * Applies a settings body to a server's config in one server.updateConfig callback. A Fields
 * reader treats wrong JSON types as empty, false or absent, and the apply helpers enforce the
 * ranges. The file writes happen after the callback returns: a changed port goes into
 * server.properties, and eula.txt is ensured for non-Bedrock servers whose config accepts the
 * EULA. The order inside the callback matters. applyVersion runs after applyJava, so a changed
 * mcVersion resets javaMajor to 0 even if the same body set javaMajor.
 */
#include "server/config_update.h"
#include "core/text.h"

#include <cmath>
#include <mutex>
#include <optional>
#include <system_error>

#include "server/eula.h"

namespace bv {
namespace {

using json = nlohmann::json;

// Reads the body's keys the way the update rules want them.
class Fields {
public:
    // Holds only a reference, so the body must outlive the reader.
    explicit Fields(const json& body) : body_(body) {}

    // has() is false for a body that is not an object. text, flag and number use at(), so every
    // caller checks has() first.
    bool has(const char* key) const { return body_.is_object() && body_.contains(key); }
    // Trimmed text; another JSON type counts as empty text.
    std::string text(const char* key) const {
        const json& v = body_.at(key);
        return v.is_string() ? std::string(trimSpace(v.get<std::string>())) : std::string();
    }
    bool flag(const char* key) const {
        const json& v = body_.at(key);
        // Only a real JSON true counts. A string such as "true" gives false, which turns the
        // setting off.
        return v.is_boolean() && v.get<bool>();
    }
    // A number cut to an integer; nullopt for anything that is not a number.
    std::optional<int> number(const char* key) const {
        const json& v = body_.at(key);
        if (!v.is_number()) return std::nullopt;
        // Truncates toward zero and then clamps to int. For example, 3.9 gives 3, -3.9 gives -3
        // and 1e12 gives 2147483647.
        const double d = std::trunc(v.get<double>());
        if (d > 2147483647.0) return 2147483647;
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
        if (d < -2147483648.0) return -2147483647 - 1;
        return static_cast<int>(d);
    }

private:
    const json& body_;
};

// Strips every leading and trailing double quote but keeps inner ones. For example,
// "\"C:\\jdk\\bin\\java\"" gives C:\jdk\bin\java, and a string made only of quotes gives "".
std::string withoutOuterQuotes(std::string s) {
    const auto first = s.find_first_not_of('"');
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of('"') - first + 1);
}

// maxRam is applied first, so minRam is checked against the new maximum. A maxRam below 512 or a
// minRam below 256 is ignored. For example, with max 1024, a minRam of 2048 is stored as 1024, and
// a new max of 768 lowers an old min of 1024 to 768.
void applyMemory(ServerConfig& c, const Fields& f) {
    if (f.has("maxRam"))
        if (auto v = f.number("maxRam"); v && *v >= 512) {
            c.maxRam = *v;
            if (c.minRam > c.maxRam) c.minRam = c.maxRam;
        }
    if (f.has("minRam"))
        if (auto v = f.number("minRam"); v && *v >= 256) c.minRam = std::min(*v, c.maxRam);
}

// Any javaMajor of 0 or more is accepted. The javaPath is always set when present, so an empty
// value clears it.
void applyJava(ServerConfig& c, const Fields& f) {
    if (f.has("javaMajor"))
        if (auto v = f.number("javaMajor"); v && *v >= 0) c.javaMajor = *v;
    if (f.has("javaPath")) c.javaPath = withoutOuterQuotes(f.text("javaPath"));
}

// An empty or unchanged mcVersion is ignored. A changed one clears the loader version and
// javaMajor. loaderVersion is applied afterwards, so a body that changes both keeps its own
// loaderVersion. modLoader can be set only on custom servers.
void applyVersion(ServerConfig& c, const Fields& f) {
    if (f.has("mcVersion")) {
        const std::string v = f.text("mcVersion");
        if (!v.empty() && v != c.mcVersion) {
            c.mcVersion = v;
            c.loaderVersion.clear();
            c.javaMajor = 0;
        }
    }
    if (f.has("loaderVersion")) c.loaderVersion = f.text("loaderVersion");
    if (f.has("modLoader") && c.type == "custom") c.modLoader = f.text("modLoader");
}

// Returns the new port when it changed.
std::optional<int> applyRest(ServerConfig& c, const Fields& f) {
    std::optional<int> newPort;
    if (f.has("port"))
        if (auto v = f.number("port"); v && *v >= 1 && *v <= 65535 && *v != c.port) {
            c.port = *v;
            newPort = *v;
        }
    if (f.has("launchJar") && c.type == "custom") {
        const std::string jar = f.text("launchJar");
        if (!jar.empty()) c.launch = {"-jar", jar};
    }
    return newPort;
}

}  // namespace

// Only a missing file becomes an empty Properties, with plain set from isBedrock. Any other load
// error, or one without an error code, is returned as it is, so an existing file that cannot be
// read is never replaced.
Result<Properties> loadPropsForEdit(const Server& server) {
    auto loaded = server.loadProps();
    if (loaded) return loaded;
    const auto* ec = find<std::error_code>(loaded.error());
    if (!ec || *ec != std::errc::no_such_file_or_directory) return loaded;
    Properties empty;
    empty.plain = server.isBedrock();
    return empty;
}

// The files mutex is held across the load and the save. No other change to server.properties can
// land between them.
Status writePropertiesPort(Server& server, int port) {
    const bool bedrock = server.isBedrock();
    std::lock_guard files(server.filesMutex());
    auto loaded = loadPropsForEdit(server);
    if (!loaded) return fail(loaded.error());
    Properties& props = *loaded;
    props.Set("server-port", std::to_string(port));
    // Bedrock also gets the next port for IPv6, for example 19132 and 19133. This is skipped at
    // 65535, because 65536 is not a valid port.
    if (bedrock && port < 65535) props.Set("server-portv6", std::to_string(port + 1));
    return props.Save(server.propsPath());
}

// Outcome carries what the callback learned out of updateConfig, so the file writes run after it
// returns. eula and bedrock are read from the final config, so eula.txt is ensured whenever the
// config accepts the EULA, even if this body did not touch it.
void applyConfigUpdate(Server& server, const json& body) {
    const Fields f(body);
    struct Outcome {
        std::optional<int> port;
        bool eula = false;
        bool bedrock = false;
    };
    const Outcome out = server.updateConfig([&](ServerConfig& c) {
        // An empty or non-string name is ignored, so a server never loses its name.
        if (f.has("name"))
            if (auto name = f.text("name"); !name.empty()) c.name = name;
        applyMemory(c, f);
        if (f.has("jvmArgs")) c.jvmArgs = f.text("jvmArgs");
        if (f.has("kestrelFlags")) c.kestrelFlags = f.flag("kestrelFlags");
        if (f.has("autoRestart")) c.autoRestart = f.flag("autoRestart");
        if (f.has("autoStart")) c.autoStart = f.flag("autoStart");
        if (f.has("eula")) c.eula = f.flag("eula");
        applyJava(c, f);
        if (f.has("tunnelAddress")) c.tunnelAddress = f.text("tunnelAddress");
        if (f.has("tunnelBedrock")) c.tunnelBedrock = f.text("tunnelBedrock");
        applyVersion(c, f);
        const auto port = applyRest(c, f);
        return Outcome{port, c.eula, c.type == "bedrock"};
    });
    // The answer is the new detail either way; a file that could not be
    // written is reported on the console so the user sees why.
    if (out.port)
        if (auto saved = writePropertiesPort(server, *out.port); !saved)
            server.errf("포트를 server.properties에 저장하지 못했습니다: {}", saved.error().message());
    // A failure to write eula.txt is only reported on the console; the config change itself still
    // stands.
    if (out.eula && !out.bedrock)
        if (auto saved = ensureEula(server.dir()); !saved) server.errf("{}", saved.error().message());
}

}  // namespace bv
