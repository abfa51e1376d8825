// The display name and version a plugin or mod jar declares about itself,
// read from the metadata files inside it and kept per file version.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <zip.h>

namespace bv {

struct JarMeta {
    std::string name;     // empty when the jar does not say
    std::string version;  // empty when unknown or a build placeholder ("${...}")
    bool operator==(const JarMeta&) const = default;
};

// Tries `paper-plugin.yml`, `plugin.yml`, `fabric.mod.json`, then the Forge
// and NeoForge `mods.toml` (with MANIFEST.MF's Implementation-Version as the
// version of last resort). A file that is not a zip, or metadata of the
// wrong shape, gives empty fields, never an error. Answers are cached for the
// life of the process under the file's path, size and modification time, so
// each version of a jar is opened once; safe to call from any thread.
JarMeta jarMeta(const std::filesystem::path& jar);

// The same, read from the jar every time (no cache).
JarMeta readJarMeta(const std::filesystem::path& jar);

// `name` and `version` at the top level of a Bukkit-style plugin.yml.
JarMeta yamlNV(std::string_view text);

// Largest part of any metadata entry that is read; the rest is ignored, so a
// compressed entry that inflates to gigabytes costs no more than this.
inline constexpr std::size_t kMaxMetaEntry = 256 * 1024;

struct ZipCloser {
    void operator()(zip_t* z) const { zip_discard(z); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* f) const { zip_fclose(f); }
};
using ZipPtr = std::unique_ptr<zip_t, ZipCloser>;
using ZipFilePtr = std::unique_ptr<zip_file_t, ZipFileCloser>;

// The entry of exactly that name, at most kMaxMetaEntry bytes of it; empty
// when it is missing or cannot be read.
std::string readZipEntry(zip_t* zip, const char* name);

}  // namespace bv
