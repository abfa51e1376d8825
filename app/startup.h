// Where the manager keeps its data, and the command line that can say so.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bv {

namespace fs = std::filesystem;

inline constexpr const char* kDataFolderName = "MCBrightvane_Data";

struct Options {
    std::string data;      // -data: the data folder, empty for the default
    bool browser = false;  // -browser: the default browser instead of a window
    bool help = false;
};

// Single-dash options (a double dash works too; "-data=x" as well as
// "-data x"). Parsing stops at the first argument that is not an option.
// nullopt with `error` set for an unknown option or a missing value.
std::optional<Options> parseOptions(const std::vector<std::string>& args, std::string& error);
std::string optionsHelp();

// The folder of the running program with links resolved; empty when unknown.
fs::path programDir();

// Creates the folder if needed and proves a file can be made in it; leaves
// no ".write-test-*" file behind.
bool writable(const fs::path& folder);

struct BaseChoice {
    fs::path folder;
    std::string warning;
};

// Inputs of the data-folder decision, so tests can place the program anywhere.
struct BaseInputs {
    std::string flag;
    fs::path programDir;
    fs::path tempDir;
    fs::path homeDir;
};
BaseChoice resolveBase(const BaseInputs& in);
BaseChoice resolveBase(const std::string& flag);

}  // namespace bv
