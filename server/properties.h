// A server's `server.properties`, read and edited without disturbing it:
// comments, blank lines and the order of entries survive, and only entries
// that change are rewritten. Java servers use the Java properties syntax with
// its escapes; Bedrock servers use plain `key=value` lines.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"
#include "server/properties_escape.h"

namespace bv {

namespace fs = std::filesystem;

// One line of the file. Entries keep only their (unescaped) key and value and
// are written back in a canonical form; comment and blank lines keep `raw`.
struct propLine {
    std::string raw;
    std::string key;
    std::string value;
    bool isKV = false;
};

struct Properties {
    std::vector<propLine> lines;
    bool plain = false;  // Bedrock form: no escapes, no header

    // The value of the first entry with the key; empty when there is none.
    std::string Get(std::string_view key) const;
    bool Has(std::string_view key) const;
    // Replaces the value of the first entry with the key, or appends an entry.
    void Set(std::string_view key, std::string_view value);
    // Writes every line with LF endings (mode 0644) through a temporary file
    // and a rename, so a failed write leaves the old file as it was.
    Status Save(const fs::path& path) const;
};

// Java form: continuation lines, escapes, `#`/`!` comments. A file that cannot
// be read is an error; nothing is created.
Result<Properties> readProperties(const fs::path& path);
// Bedrock form: a leading byte-order mark dropped, `#` comments, key and value
// split at the first `=` and trimmed, no escapes.
Result<Properties> readPlainProperties(const fs::path& path);

// An address to share: "" for no host, the host alone for port 0 or the
// default port, a bare IPv6 address in brackets.
std::string withPortDef(std::string_view host, int port, int def);
std::string withPort(std::string_view host, int port);  // default 25565

}  // namespace bv
