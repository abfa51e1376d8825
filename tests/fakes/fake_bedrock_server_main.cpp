// A stand-in for the Bedrock Dedicated Server: it prints what the real one
// prints on its console while starting and answers the console commands the
// manager sends. The tests pack it as `bedrock_server` into an archive
// shaped like the maker's. It is linked against libfake_bedrock_support.so
// without a run path, so it starts only when the library folder is found
// through LD_LIBRARY_PATH, as the real server needs for its own libraries.
//
// It reads server.properties (server-port, server-portv6, level-name,
// max-players) and `fake-version.txt` (the version it claims) from its
// working folder. Commands: list, allowlist add/remove/on/off/reload, op,
// deop and permission reload (editing allowlist.json and permissions.json as
// the real one does; op needs a player seen joining, for the XUID), save hold, save query (the world's files
// with their lengths; then the database's .log files grow), save resume, stop,
// say (each message is added as a line to `said.txt`, for tests to read);
// and hooks of its own for tests: fakejoin <name> <xuid>, fakeleave <name>,
// fakeline <text> (prints the text as a log line).
// The end of standard input ends the program, so a lost test leaves nothing behind.

#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/fakes/fake_bedrock_support.h"

namespace fs = std::filesystem;

namespace {

std::map<std::string, std::string> readProperties() {
    std::map<std::string, std::string> out;
    std::ifstream in("server.properties");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

std::string valueOr(const std::map<std::string, std::string>& props, const std::string& key, std::string fallback) {
    const auto it = props.find(key);
    return it == props.end() || it->second.empty() ? fallback : it->second;
}

void log(const std::string& text) {
    const std::time_t now = std::time(nullptr);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", std::localtime(&now));
    std::cout << "[" << stamp << ":000 INFO] " << text << std::endl;
}

// "<level>/db/000005.ldb:1234, <level>/level.dat:2048" for the world's files.
std::string saveList(const std::string& level) {
    std::string out;
    const fs::path root = fs::path("worlds") / level;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_regular_file()) continue;
        if (!out.empty()) out += ", ";
        out += level + "/" + it->path().lexically_relative(root).generic_string() + ":" +
               std::to_string(fs::file_size(it->path()));
    }
    return out;
}

// The name inside a command's double quotes, or the word as it is.
std::string unquoted(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

nlohmann::json readList(const std::string& file) {
    std::ifstream in(file);
    auto list = nlohmann::json::parse(in, nullptr, false);
    return list.is_array() ? list : nlohmann::json::array();
}

void writeList(const std::string& file, const nlohmann::json& list) { std::ofstream(file) << list.dump(2); }

// Drops every entry whose `key` is `value`; whether one was there.
bool dropFrom(const std::string& file, const char* key, const std::string& value) {
    nlohmann::json list = readList(file), kept = nlohmann::json::array();
    for (const auto& entry : list)
        if (!(entry.is_object() && entry.value(key, "") == value)) kept.push_back(entry);
    writeList(file, kept);
    return kept.size() != list.size();
}

// Appends to each database log of the world, past the lengths just named.
void growLogs(const std::string& level) {
    std::error_code ec;
    for (fs::directory_iterator it(fs::path("worlds") / level / "db", ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ".log") std::ofstream(it->path(), std::ios::app) << "written after the save";
}

}  // namespace

int main() {
    std::cout << "NO LOG FILE! - setting up server logging..." << std::endl;
    const auto props = readProperties();
    std::string version = "1.0.0.1";
    if (std::ifstream file("fake-version.txt"); file) std::getline(file, version);
    const std::string level = valueOr(props, "level-name", "Bedrock level");
    const std::string max = valueOr(props, "max-players", "10");
    log("Starting Server");
    log("Version: " + version);
    log("Session ID: " + fakeBedrockSessionId());
    log("Level Name: " + level);
    log("IPv4 supported, port: " + valueOr(props, "server-port", "19132") + ": Used for gameplay and LAN discovery");
    log("IPv6 supported, port: " + valueOr(props, "server-portv6", "19133") + ": Used for gameplay");
    log("Server started.");

    std::vector<std::string> players;
    std::map<std::string, std::string> xuids;  // of every player seen, by name
    bool held = false;
    for (std::string line; std::getline(std::cin, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::istringstream words(line);
        std::string command;
        words >> command;
        std::string rest;
        std::getline(words >> std::ws, rest);
        if (command == "stop") {
            log("Server stop requested.");
            std::cout << "Quit correctly" << std::endl;
            return 0;
        } else if (command == "list") {
            std::string names;
            for (const auto& p : players) names += (names.empty() ? "" : ", ") + p;
            log("There are " + std::to_string(players.size()) + "/" + max + " players online:");
            std::cout << names << std::endl;
        } else if (command == "allowlist" && (rest.starts_with("add ") || rest.starts_with("remove "))) {
            const bool add = rest.starts_with("add ");
            const std::string name = unquoted(rest.substr(add ? 4 : 7));
            dropFrom("allowlist.json", "name", name);
            if (add) {
                auto list = readList("allowlist.json");
                list.push_back({{"ignoresPlayerLimit", false}, {"name", name}});
                writeList("allowlist.json", list);
            }
            log(add ? "Player added to allowlist" : "Player removed from allowlist");
        } else if (command == "op" || command == "deop") {
            const std::string name = unquoted(rest);
            const auto known = xuids.find(name);
            if (known == xuids.end()) {
                log("No targets matched selector");
                continue;
            }
            dropFrom("permissions.json", "xuid", known->second);
            if (command == "op") {
                auto list = readList("permissions.json");
                list.push_back({{"permission", "operator"}, {"xuid", known->second}});
                writeList("permissions.json", list);
            }
            log((command == "op" ? "Opped: " : "De-opped: ") + name);
        } else if (line == "allowlist reload" || line == "permission reload" || line == "allowlist on" ||
                   line == "allowlist off") {
            log("Done: " + line);
        } else if (command == "fakejoin") {
            std::istringstream args(rest);
            std::string name, xuid;
            args >> name >> xuid;
            players.push_back(name);
            xuids[name] = xuid;
            log("Player connected: " + name + ", xuid: " + xuid);
        } else if (command == "fakeleave") {
            std::erase(players, rest);
            log("Player disconnected: " + rest + ", xuid: 2535400000000000, pfid: 1a2b3c");
        } else if (command == "say") {
            std::ofstream("said.txt", std::ios::app) << rest << '\n';
        } else if (command == "fakeline") {
            log(rest);
        } else if (line == "save hold") {
            held = true;
            log("Saving...");
        } else if (line == "save query") {
            if (!held) {
                log("A previous save has not been completed.");
                continue;
            }
            const std::string files = saveList(level);
            // The real server names how many bytes of each file belong to the
            // saved state; its database logs may grow past that afterwards.
            growLogs(level);
            log("Data has been saved. Files are now ready to be copied.");
            std::cout << files << std::endl;
        } else if (line == "save resume") {
            held = false;
            log("Changes to the level are resumed.");
        } else if (!command.empty()) {
            log("Unknown command: " + command + ". Please check that the command exists and that you have "
                "permission to use it.");
        }
    }
    return 0;
}
