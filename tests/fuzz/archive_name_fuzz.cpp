// Fuzz harness for the rule that places an archive entry below the folder it
// is extracted into. The input is an entry name as an archive stores it (up
// to its first NUL byte, as the ZIP and tar readers hand it over).
//
// An independent model walks the name's parts ("/" and "\" both separate,
// "." and empty parts stay, ".." climbs): a name that starts at the root or
// climbs above the destination at any point is refused by the model. Every
// name the model keeps must be accepted at exactly the model's place, and
// every accepted name must lie at or below the destination.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/archive.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using bv::fuzz::check;

const fs::path kDest = "/srv/bv-extract/target";

std::vector<std::string> parts(std::string_view name) {
    std::vector<std::string> out;
    std::string current;
    for (const char c : name) {
        if (c == '/' || c == '\\') {
            out.push_back(current);
            current.clear();
        } else {
            current += c;
        }
    }
    out.push_back(current);
    return out;
}

// The folders below the destination the name leads to, or nothing when it
// starts at the root or climbs out on the way.
std::optional<std::vector<std::string>> modelPlace(std::string_view name) {
    if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return std::nullopt;
    std::vector<std::string> stack;
    for (const std::string& part : parts(name)) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (stack.empty()) return std::nullopt;
            stack.pop_back();
        } else {
            stack.push_back(part);
        }
    }
    return stack;
}

// Whether `target` is the destination or lies below it, part by part.
bool atOrBelow(const fs::path& target) {
    auto t = target.begin();
    for (auto d = kDest.begin(); d != kDest.end(); ++d, ++t)
        if (t == target.end() || *t != *d) return false;
    for (; t != target.end(); ++t)
        if (*t == ".." || *t == "." || t->empty()) return false;
    return true;
}

bool modelMacMetadata(std::string_view name) {
    for (const std::string& part : parts(name))
        if (part == "__MACOSX") return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view name = bv::fuzz::asText(data, size);
    name = name.substr(0, name.find('\0'));

    const std::optional<fs::path> target = bv::entryTarget(kDest, name);
    if (target) check(atOrBelow(*target), "an accepted entry lies outside the destination");

    if (const auto place = modelPlace(name)) {
        check(target.has_value(), "an entry that stays inside was refused");
        fs::path want = kDest;
        for (const std::string& part : *place) want /= part;
        check(*target == want, "an entry was placed elsewhere than its name says");
    }

    // The trailing separator of a folder entry does not change where it goes.
    if (!name.empty() && name.back() != '/' && name.back() != '\\') {
        const std::string folder = std::string(name) + "/";
        check(bv::entryTarget(kDest, folder) == target, "a folder entry goes elsewhere than the same name as a file");
    }

    check(bv::isMacMetadata(name) == modelMacMetadata(name), "macOS metadata detection disagrees with the name's parts");
    return 0;
}
