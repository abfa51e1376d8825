// A stand-in for "java.exe" running a Minecraft server, for the tests of the
// Windows program under Wine (there is no Windows Java here). Whatever its
// arguments, it prints what a server prints while starting, with the port
// from server.properties in its working folder, and then answers commands on
// standard input:
//   list           the player list
//   join NAME      a player joins
//   say TEXT       "[Server] TEXT"
//   stop           the stopping lines, then exit 0
// "-version" prints a runtime version on standard error and exits, as java does.
// Its arguments, one a line, go to "launch-args.txt" in the working folder.
#ifdef _WIN32

#include <windows.h>

#include <shellapi.h>

#include <fstream>
#include <set>
#include <string>

#include "tests/fakes/win_child_io.h"

namespace {

using bv::test::put;
using bv::test::utf8;

void info(const std::string& text) {
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char clock[16];
    wsprintfA(clock, "%02d:%02d:%02d", now.wHour, now.wMinute, now.wSecond);
    put(STD_OUTPUT_HANDLE, std::string("[") + clock + " INFO]: " + text + "\n");
}

std::string configuredPort() {
    std::ifstream in("server.properties");
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("server-port=", 0) == 0) return line.substr(12);
    }
    return "25565";
}

bool readLine(std::string& line) {
    line.clear();
    char c = 0;
    DWORD n = 0;
    while (ReadFile(GetStdHandle(STD_INPUT_HANDLE), &c, 1, &n, nullptr) && n == 1) {
        if (c == '\n') return true;
        if (c != '\r') line += c;
    }
    return !line.empty();
}

}  // namespace

int main() {
    int count = 0;
    wchar_t** args = CommandLineToArgvW(GetCommandLineW(), &count);
    std::ofstream record("launch-args.txt", std::ios::binary);
    for (int i = 1; i < count; ++i) {
        const std::string arg = utf8(args[i]);
        if (arg == "-version") {
            put(STD_ERROR_HANDLE, "openjdk version \"21.0.5\" 2024-10-15 LTS\n");
            return 0;
        }
        record << arg << '\n';
    }
    record.close();

    info("Starting minecraft server version 1.21.4");
    info("Loading properties");
    info("Preparing level \"world\"");
    info("Starting Minecraft server on *:" + configuredPort());
    info("Done (0.100s)! For help, type \"help\"");

    std::set<std::string> players;
    for (std::string line; readLine(line);) {
        const size_t blank = line.find(' ');
        const std::string word = line.substr(0, blank);
        const std::string rest = blank == std::string::npos ? "" : line.substr(blank + 1);
        if (word == "list") {
            std::string names;
            for (const auto& p : players) names += (names.empty() ? "" : ", ") + p;
            info("There are " + std::to_string(players.size()) + " of a max of 20 players online: " + names);
        } else if (word == "join") {
            players.insert(rest);
            info(rest + " joined the game");
        } else if (word == "say") {
            info("[Server] " + rest);
        } else if (word == "stop") {
            info("Stopping the server");
            info("Stopping server");
            info("Saving worlds");
            return 0;
        } else {
            info("Unknown or incomplete command, see below for error");
        }
    }
    return 0;
}

#endif
