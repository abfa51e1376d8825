/*
 * ServerConfig and ManagerConfig records are converted to ordered_json in a fixed key order, and
 * back from parsed json. Writing uses put helpers that can leave out empty, zero or false fields.
 * Reading starts from a default-constructed record and overwrites a field only when its key exists
 * with the expected JSON type, so a missing or mistyped key keeps the default. Modpack records,
 * the raw schedules array and the notifications object are carried in both directions.
 */
#include "core/manager_config.h"

namespace bv {
namespace {

using json = nlohmann::json;

// The zero time as written for a record that never had a creation time.
constexpr const char* kZeroTime = "0001-01-01T00:00:00Z";

// With omitEmpty true, an empty string, zero or false leaves the key out entirely; with false, the
// key is always written.
void putText(ojson& out, const char* key, const std::string& value, bool omitEmpty) {
    if (!omitEmpty || !value.empty()) out[key] = value;
}
void putInt(ojson& out, const char* key, int value, bool omitEmpty) {
    if (!omitEmpty || value != 0) out[key] = value;
}
void putBool(ojson& out, const char* key, bool value, bool omitEmpty) {
    if (!omitEmpty || value) out[key] = value;
}

ojson modpackJSON(const ModpackRef& m) {
    ojson out = ojson::object();
    putText(out, "projectId", m.projectId, true);
    putText(out, "versionId", m.versionId, true);
    // title is written even when it is empty, unlike the other modpack texts.
    out["title"] = m.title;
    putText(out, "version", m.version, true);
    putText(out, "icon", m.icon, true);
    putBool(out, "applied", m.applied, true);
    return out;
}

void readText(const json& doc, const char* key, std::string& out) {
    // A key of another type, such as a number where text is expected, leaves out unchanged.
    if (auto it = doc.find(key); it != doc.end() && it->is_string()) out = it->get<std::string>();
}
void readInt(const json& doc, const char* key, int& out) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_number()) return;
    // Reading as a double accepts both integers and floats. A value outside int's range is
    // skipped, and fractions truncate toward zero, so 3.9 becomes 3 and -2.5 becomes -2.
    const double v = it->get<double>();
    if (v >= -2147483648.0 && v <= 2147483647.0) out = static_cast<int>(v);
}
void readBool(const json& doc, const char* key, bool& out) {
    if (auto it = doc.find(key); it != doc.end() && it->is_boolean()) out = it->get<bool>();
}
void readTextList(const json& doc, const char* key, std::vector<std::string>& out) {
    auto it = doc.find(key);
    if (it == doc.end() || !it->is_array()) return;
    // The list is cleared only when the key holds an array, and non-string items are dropped, so
    // ["a", 1, "b"] yields a and b.
    out.clear();
    for (const auto& v : *it)
        if (v.is_string()) out.push_back(v.get<std::string>());
}

ModpackRef modpackFromJSON(const json& doc) {
    ModpackRef m;
    readText(doc, "projectId", m.projectId);
    readText(doc, "versionId", m.versionId);
    readText(doc, "title", m.title);
    readText(doc, "version", m.version);
    readText(doc, "icon", m.icon);
    readBool(doc, "applied", m.applied);
    return m;
}

}  // namespace

ojson toJSON(const ServerConfig& c) {
    ojson out = ojson::object();
    out["id"] = c.id;
    out["name"] = c.name;
    out["type"] = c.type;
    out["mcVersion"] = c.mcVersion;
    putText(out, "loaderVersion", c.loaderVersion, true);
    out["dir"] = c.dir;
    // An empty launch list is left out rather than written as [].
    if (!c.launch.empty()) out["launch"] = c.launch;
    putInt(out, "javaMajor", c.javaMajor, true);
    putText(out, "javaPath", c.javaPath, true);
    out["minRam"] = c.minRam;
    out["maxRam"] = c.maxRam;
    putText(out, "jvmArgs", c.jvmArgs, true);
    putBool(out, "kestrelFlags", c.kestrelFlags, true);
    out["autoRestart"] = c.autoRestart;
    putBool(out, "autoStart", c.autoStart, true);
    out["installed"] = c.installed;
    out["eula"] = c.eula;
    putBool(out, "fabricApi", c.fabricApi, true);
    putText(out, "modLoader", c.modLoader, true);
    putText(out, "tunnelAddress", c.tunnelAddress, true);
    out["port"] = c.port;
    // An empty creation time is written as kZeroTime, and reading stores that text back unchanged,
    // so a round trip turns "" into the zero time.
    out["createdAt"] = c.createdAt.empty() ? kZeroTime : c.createdAt;
    putBool(out, "crossplay", c.crossplay, true);
    putText(out, "tunnelBedrock", c.tunnelBedrock, true);
    // The modpack key appears only when the optional holds a value.
    if (c.modpack) out["modpack"] = modpackJSON(*c.modpack);
    putInt(out, "autoBackupHours", c.autoBackupHours, true);
    putInt(out, "autoBackupKeep", c.autoBackupKeep, true);
    // schedules is written only when it is a non-empty array, and any other value is left out.
    if (c.schedules.is_array() && !c.schedules.empty()) out["schedules"] = c.schedules;
    putInt(out, "idleStopMinutes", c.idleStopMinutes, true);
    return out;
}

ojson toJSON(const ManagerConfig& m) {
    ojson out = ojson::object();
    // With no servers, "servers" is written as null rather than []. Reading ignores a servers key
    // that is not an array, so null reads back as an empty list.
    if (m.servers.empty()) {
        out["servers"] = nullptr;
    } else {
        ojson list = ojson::array();
        for (const auto& s : m.servers) list.push_back(toJSON(s));
        out["servers"] = std::move(list);
    }
    if (!m.order.empty()) out["order"] = m.order;
    putBool(out, "defaultPortDone", m.defaultPortDone, true);
    putBool(out, "whitelistFixed", m.whitelistFixed, true);
    if (m.notifications.is_object() && !m.notifications.empty()) out["notifications"] = m.notifications;
    return out;
}

ServerConfig serverConfigFromJSON(const json& doc) {
    ServerConfig c;
    // A non-object entry yields a default ServerConfig instead of failing, so every element of the
    // servers array still produces one record.
    if (!doc.is_object()) return c;
    readText(doc, "id", c.id);
    readText(doc, "name", c.name);
    readText(doc, "type", c.type);
    readText(doc, "mcVersion", c.mcVersion);
    readText(doc, "loaderVersion", c.loaderVersion);
    readText(doc, "dir", c.dir);
    readTextList(doc, "launch", c.launch);
    readInt(doc, "javaMajor", c.javaMajor);
    readText(doc, "javaPath", c.javaPath);
    readInt(doc, "minRam", c.minRam);
    readInt(doc, "maxRam", c.maxRam);
    readText(doc, "jvmArgs", c.jvmArgs);
    readBool(doc, "kestrelFlags", c.kestrelFlags);
    readBool(doc, "autoRestart", c.autoRestart);
    readBool(doc, "autoStart", c.autoStart);
    readBool(doc, "installed", c.installed);
    readBool(doc, "eula", c.eula);
    readBool(doc, "fabricApi", c.fabricApi);
    readText(doc, "modLoader", c.modLoader);
    readText(doc, "tunnelAddress", c.tunnelAddress);
    readInt(doc, "port", c.port);
    readText(doc, "createdAt", c.createdAt);
    readBool(doc, "crossplay", c.crossplay);
    readText(doc, "tunnelBedrock", c.tunnelBedrock);
    // A modpack key that is not an object leaves c.modpack empty.
    if (auto it = doc.find("modpack"); it != doc.end() && it->is_object()) c.modpack = modpackFromJSON(*it);
    readInt(doc, "autoBackupHours", c.autoBackupHours);
    readInt(doc, "autoBackupKeep", c.autoBackupKeep);
    if (auto it = doc.find("schedules"); it != doc.end() && it->is_array()) c.schedules = *it;
    readInt(doc, "idleStopMinutes", c.idleStopMinutes);
    return c;
}

ManagerConfig managerConfigFromJSON(const json& doc) {
    ManagerConfig m;
    if (!doc.is_object()) return m;
    if (auto it = doc.find("servers"); it != doc.end() && it->is_array())
        for (const auto& s : *it) m.servers.push_back(serverConfigFromJSON(s));
    readTextList(doc, "order", m.order);
    readBool(doc, "defaultPortDone", m.defaultPortDone);
    readBool(doc, "whitelistFixed", m.whitelistFixed);
    // notifications is kept only when it is an object, and any other type leaves the default.
    if (auto it = doc.find("notifications"); it != doc.end() && it->is_object()) m.notifications = *it;
    return m;
}

}  // namespace bv
