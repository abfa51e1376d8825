/*
 * HTTP handlers for one server's detail view, covering its stored configuration and its
 * server.properties. A config change goes through applyConfigUpdate, is saved through the host,
 * and is then published both to the server and to the server list. A property edit reads, changes
 * and writes the file in one step under the server's files mutex. A valid server-port from the
 * saved file is then copied into the config outside that lock.
 */
#include "server/server_routes.h"
#include "core/text.h"

#include <mutex>
#include <optional>

#include "api/object_body.h"
#include "api/writers.h"
#include "server/config_update.h"

namespace bv {

using json = nlohmann::json;
using ojson = nlohmann::ordered_json;

// A Bedrock server gets an empty argument list and 0 for Java, since neither applies to it.
ojson serverDetail(Server& server) {
    ojson detail = ojson::object();
    detail["config"] = toJSON(server.config());
    const bool bedrock = server.isBedrock();
    detail["javaArgs"] = bedrock ? std::vector<std::string>{} : server.buildArgs();
    detail["recommendedJava"] = bedrock ? 0 : server.host().recommendedJava(server.config().mcVersion);
    detail["summary"] = server.summary();
    return detail;
}

void getServerDetail(const httplib::Request&, httplib::Response& res, Server& server) {
    writeJSON(res, serverDetail(server));
}

// The update is published and broadcast even when saving failed, so clients see the changed state
// in memory; the save error then replaces the detail in the reply.
void putServerConfig(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    applyConfigUpdate(server, *body);
    const Status saved = server.host().Save();
    server.publish();
    server.host().broadcastList();
    if (!saved) return writeErr(res, saved.error());
    writeJSON(res, serverDetail(server));
}

// A missing or unreadable file is not an error: the reply carries empty keys and values with
// missing set to true. The keys array keeps file order, which the sorted json object cannot.
void getServerProperties(const httplib::Request&, httplib::Response& res, Server& server) {
    auto props = server.loadProps();
    ojson answer = ojson::object();
    json keys = json::array();
    json values = json::object();
    if (props) {
        for (const auto& line : props->lines) {
            if (!line.isKV) continue;
            keys.push_back(line.key);
            values[line.key] = line.value;
        }
    }
    answer["keys"] = std::move(keys);
    answer["missing"] = !props;
    answer["values"] = std::move(values);
    writeJSON(res, answer);
}

namespace {

// A value as the editor stores it: no CR; on a Java server the motd keeps one
// line break (a two-line message of the day), every other break becomes a blank.
std::string editorValue(std::string value, bool keepFirstBreak) {
    // For example, with keepFirstBreak, "A\r\nB\nC" becomes "A\nB C".
    std::erase(value, '\r');
    size_t from = 0;
    if (keepFirstBreak) {
        const size_t first = value.find('\n');
        if (first == std::string::npos) return value;
        from = first + 1;
    }
    for (size_t i = from; i < value.size(); ++i)
        if (value[i] == '\n') value[i] = ' ';
    return value;
}

// The saved file's first server-port, when it is a whole number above 0.
std::optional<int> savedPort(const Properties& props) {
    const std::string text = props.Get("server-port");
    // Allowing at most nine plain digits keeps stoi within int. A sign, spaces or "0" give
    // nullopt.
    if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    const int port = std::stoi(text);
    return port > 0 ? std::optional<int>(port) : std::nullopt;
}

bool stringMap(const json& values) {
    // An absent values field reads as null and is accepted as nothing to set.
    if (!values.is_object()) return values.is_null();
    for (const auto& [key, value] : values.items())
        if (!value.is_string()) return false;
    return true;
}

}  // namespace

void putServerProperties(const httplib::Request& req, httplib::Response& res, Server& server) {
    auto body = readObjectBody(req);
    if (!body) return writeErr(res, body.error());
    const bool bedrock = server.isBedrock();
    const json values = body->value("values", json());
    if (!stringMap(values))
        return writeErr(res, badRequest("values는 문자열 값의 객체여야 합니다"));
    std::optional<int> port;
    {
        std::lock_guard files(server.filesMutex());
        auto props = loadPropsForEdit(server);
        if (!props) return writeErr(res, props.error());
        for (const auto& [rawKey, rawValue] : values.items()) {
            const std::string key = std::string(trimSpace(rawKey));
            // An empty key, or one containing a line break, is skipped silently, because it could
            // not be written as a single properties line.
            if (key.empty() || key.find_first_of("\r\n") != std::string::npos) continue;
            props->Set(key, editorValue(rawValue.get<std::string>(), key == "motd" && !bedrock));
        }
        if (auto saved = props->Save(server.propsPath()); !saved) return writeErr(res, saved.error());
        // The port is read from the edited properties whether or not this request changed it.
        port = savedPort(*props);
    }
    if (port) {
        // The config is updated after the files lock is released, since the state mutex and the
        // files mutex are never nested here.
        server.updateConfig([&](ServerConfig& c) { c.port = *port; });
        const Status saved = server.host().Save();
        server.publish();
        if (!saved) return writeErr(res, saved.error());
    }
    // This runs after the write, so a changed transport shows in the summary.
    server.refreshBedrockTransport();
    // restartNeeded is simply whether the server is active now.
    writeJSON(res, ojson{{"ok", true}, {"restartNeeded", server.isActive()}});
}

}  // namespace bv
