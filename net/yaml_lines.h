// A small line-based editor for the block-mapping YAML that plug-in
// configuration files use. It reads a few values and merges pasted settings
// while every other line, comment, quoting style, key order and the file's
// line endings stay exactly as they were: it never builds a tree of the file,
// it finds keys by their indentation and replaces or inserts only the lines it
// must.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/error.h"

namespace bv {

// One key of a parsed snippet. `value` is the inline value exactly as written
// after the colon (a comment included); `raw` holds the lines of a block
// sequence that belongs to the key, re-indented to two spaces past the key.
struct yamlNode {
    std::string key;
    std::string value;
    std::vector<yamlNode> children;
    std::vector<std::string> raw;

    std::vector<std::string> render(int indent, int step) const;
};

// One merge: the nodes go under the section named by `path`.
struct yamlTarget {
    std::vector<std::string> path;
    std::vector<yamlNode> nodes;
};

struct yamlKeyLine {
    std::string key;    // without its enclosing quotes
    std::string value;  // trimmed, a comment included
};

// A blank line or a comment.
bool yamlSkip(std::string_view line);
// "-" or "- ...".
bool yamlIsItem(std::string_view line);
// The key and inline value of a "key: value" line; nullopt for any other line
// (a colon must be followed by white space or the line end).
std::optional<yamlKeyLine> yamlKey(std::string_view line);
// The number of leading spaces (tabs do not count).
int yamlIndent(std::string_view line);
// Text without one pair of enclosing matching quotes.
std::string yamlUnquote(std::string_view text);
// What a value means to a reader: the text between quotes, or a bare value
// without its trailing comment.
std::string yamlScalar(std::string_view text);
// A key as written out: in double quotes when it holds a space, ":" or "#".
std::string yamlQuoteKey(std::string_view key);

struct yamlDoc {
    std::vector<std::string> lines;  // without line endings
    bool crlf = false;               // the text held at least one "\r\n"

    // The document as file bytes: the lines joined with the file's line
    // ending, plus one at the end.
    std::string text() const;

    // One past the last line that belongs to the key on line i (its nested
    // lines, or a sequence at its own indentation when it has no inline value).
    std::size_t blockEnd(std::size_t i) const;
    // The indentation of the first real line in [from, to), or -1.
    int childIndent(std::size_t from, std::size_t to) const;
    // The line of `key` among the children of [from, to).
    std::optional<std::size_t> findIn(std::size_t from, std::size_t to, std::string_view key) const;
    std::optional<std::size_t> find(const std::vector<std::string>& path) const;
    std::optional<std::string> get(const std::vector<std::string>& path) const;

    struct Section {
        std::size_t from = 0;
        std::size_t to = 0;
        int indent = 0;  // of the section's children
    };
    // Makes the key on line i ready to take child keys: an existing mapping
    // is left as it is; a scalar, a sequence or nothing is replaced by an
    // empty section.
    Section open(std::size_t i);
    // The first real line in [from, to), or `from`.
    std::size_t firstData(std::size_t from, std::size_t to) const;
    // Just after the last real line in [from, to): where new keys of a section go.
    std::size_t appendAt(std::size_t from, std::size_t to) const;
    // Merges the nodes under the section `path`, creating missing sections.
    void merge(const std::vector<std::string>& path, const std::vector<yamlNode>& nodes);
    void mergeIn(std::size_t from, std::size_t to, int indent, const std::vector<yamlNode>& nodes);
};

yamlDoc parseYAMLDoc(std::string_view text);

// Lines a pasted snippet may hold once blanks, comments and code fences are gone.
inline constexpr std::size_t kMaxSnippetLines = 400;

// Reads settings pasted from a web page: tabs, no-break spaces, code fences
// and a first line that lost its indentation are forgiven; anything else that
// is not a plain key line is refused in Korean, naming the line.
Result<std::vector<yamlNode>> parseYAMLSnippet(std::string_view text);
// The nodes at indentation `base` from line `pos` on; advances `pos`.
Result<std::vector<yamlNode>> parseYAMLNodes(const std::vector<std::string>& lines, std::size_t& pos, int base);

// Key path (joined with '\0') -> scalar of every plain leaf under `prefix`.
using yamlLeafMap = std::map<std::string, std::string>;
void yamlLeaves(const std::vector<std::string>& prefix, const std::vector<yamlNode>& nodes, yamlLeafMap& out);
std::string yamlPathKey(const std::vector<std::string>& path);
std::vector<std::string> yamlPathOf(std::string_view key);

}  // namespace bv
