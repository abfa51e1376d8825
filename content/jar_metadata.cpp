/*
 * Reads the name and version a plugin or mod jar declares, trying the metadata formats one after
 * another. Entries are read through readZipEntry, which caps how much is inflated, and every value
 * shown passes through shown() so that only trimmed, valid UTF-8 gets out. jarMeta wraps
 * readJarMeta in a process-wide cache keyed by path, size and modification time, guarded by a
 * shared mutex.
 */
#include "content/jar_metadata.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <system_error>
#include <unordered_map>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <toml++/toml.h>
#include <yaml-cpp/yaml.h>
#include <zip.h>

#include "core/json_text.h"
#include "core/paths.h"
#include "core/text.h"

namespace bv {

namespace fs = std::filesystem;

// The size the archive declares is never trusted: the buffer grows only
// with what inflating really gives.
std::string readZipEntry(zip_t* zip, const char* name) {
    // A missing entry and a read error both give "", which callers treat as "not present".
    ZipFilePtr file(zip_fopen(zip, name, 0));
    if (!file) return {};
    std::string text;
    char buffer[16384];
    // With the cap of 256 KiB, a 300 KiB entry stops after 262144 bytes, and the rest is never
    // inflated.
    while (text.size() < kMaxMetaEntry) {
        const zip_uint64_t want = std::min<std::size_t>(sizeof buffer, kMaxMetaEntry - text.size());
        const zip_int64_t got = zip_fread(file.get(), buffer, want);
        // A read error mid-way discards what was read, rather than returning a truncated text.
        if (got < 0) return {};
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

namespace {

// Strict JSON encoding fails on invalid UTF-8, which serves as the check.
bool validUtf8(const std::string& text) { return encodeJSONStrict(nlohmann::json(text)).has_value(); }

// What a metadata file says, made safe to show: trimmed, valid UTF-8 or nothing.
std::string shown(std::string_view text) {
    std::string s(trimSpace(text));
    return validUtf8(s) ? s : std::string();
}

std::string withoutPlaceholder(std::string version) {
    return version.find("${") == std::string::npos ? version : std::string();
}

std::string yamlScalar(const YAML::Node& map, const char* key) {
    try {
        const YAML::Node value = map[key];
        if (!value.IsScalar()) return {};
        return shown(value.Scalar());
    } catch (const YAML::Exception&) {
        return {};
    }
}

// fabric.mod.json, or nullopt when it is no JSON object.
std::optional<JarMeta> fabricMeta(const std::string& text) {
    // Parsed without exceptions and with comments allowed; a parse failure shows up as a discarded
    // value.
    const auto doc = nlohmann::json::parse(text, nullptr, false, true);
    if (doc.is_discarded() || !doc.is_object()) return std::nullopt;
    const auto str = [&doc](const char* key) {
        auto it = doc.find(key);
        return it != doc.end() && it->is_string() ? shown(it->get<std::string>()) : std::string();
    };
    JarMeta meta{str("name"), withoutPlaceholder(str("version"))};
    // Falls back to the mod id when there is no display name.
    if (meta.name.empty()) meta.name = str("id");
    return meta;
}

// displayName and version of the first [[mods]] entry; both empty when the
// TOML does not parse.
JarMeta modsTomlMeta(const std::string& text) {
    try {
        const toml::table doc = toml::parse(text);
        // Indexing a missing "mods" or an empty array yields an empty view, so value_or gives ""
        // instead of throwing.
        const toml::node_view first = doc["mods"][0];
        return {shown(first["displayName"].value_or(std::string())),
                withoutPlaceholder(shown(first["version"].value_or(std::string())))};
    } catch (const toml::parse_error&) {
        return {};
    }
}

// The text after "Implementation-Version:" on the last line that starts with it.
std::string manifestVersion(std::string_view manifest) {
    constexpr std::string_view key = "Implementation-Version:";
    std::string found;
    while (!manifest.empty()) {
        const auto end = manifest.find('\n');
        const std::string_view line = manifest.substr(0, end);
        // A later matching line overwrites an earlier one, so the last wins.
        if (line.starts_with(key)) found = shown(line.substr(key.size()));
        if (end == std::string_view::npos) break;
        manifest.remove_prefix(end + 1);
    }
    return found;
}

}  // namespace

JarMeta readJarMeta(const fs::path& jar) {
    int err = 0;
    ZipPtr zip(zip_open(pathText(jar).c_str(), ZIP_RDONLY, &err));
    if (!zip) return {};
    // The first YAML entry with any text ends the search, even if yamlNV finds no name or version
    // in it.
    for (const char* name : {"paper-plugin.yml", "plugin.yml"}) {
        const std::string text = readZipEntry(zip.get(), name);
        if (!text.empty()) return yamlNV(text);
    }
    // A fabric.mod.json that is not a JSON object falls through to the TOML files.
    if (const std::string text = readZipEntry(zip.get(), "fabric.mod.json"); !text.empty())
        if (auto meta = fabricMeta(text)) return *meta;
    for (const char* name : {"META-INF/neoforge.mods.toml", "META-INF/mods.toml"}) {
        // Presence is checked by name, so an existing mods.toml ends the search even when it is
        // empty or does not parse.
        if (zip_name_locate(zip.get(), name, 0) < 0) continue;
        JarMeta meta = modsTomlMeta(readZipEntry(zip.get(), name));
        if (meta.version.empty()) meta.version = manifestVersion(readZipEntry(zip.get(), "META-INF/MANIFEST.MF"));
        return meta;
    }
    return {};
}

namespace {

struct MetaCache {
    std::shared_mutex mu;
    std::unordered_map<std::string, JarMeta> entries;
};

MetaCache& metaCache() {
    static MetaCache cache;
    return cache;
}

}  // namespace

JarMeta yamlNV(std::string_view text) {
    YAML::Node doc;
    try {
        doc = YAML::Load(std::string(text));
    } catch (const YAML::Exception&) {
        return {};
    }
    if (!doc.IsMap()) return {};
    return {yamlScalar(doc, "name"), withoutPlaceholder(yamlScalar(doc, "version"))};
}

JarMeta jarMeta(const fs::path& jar) {
    std::error_code ec;
    // Size and modification time go into the key, so a replaced jar misses the cache and is read
    // again. Old keys are never removed.
    const auto size = fs::file_size(jar, ec);
    if (ec) return {};
    const auto modified = fs::last_write_time(jar, ec);
    if (ec) return {};
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                        std::chrono::file_clock::to_sys(modified).time_since_epoch())
                        .count();
    const std::string key = fmt::format("{}|{}|{}", pathText(jar), size, ns);
    MetaCache& cache = metaCache();
    {
        // Lookups take only a shared lock, so threads can read the cache at the same time.
        std::shared_lock lock(cache.mu);
        if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
    }
    // The jar is read with no lock held, so one slow jar does not block other lookups. Two threads
    // may read the same jar, and the second insert then overwrites an equal value.
    JarMeta meta = readJarMeta(jar);
    std::unique_lock lock(cache.mu);
    cache.entries.insert_or_assign(key, meta);
    return meta;
}

}  // namespace bv
