/*
 * Reads and edits a YAML configuration line by line, so the lines that are not touched keep their
 * exact text, comments and line endings. yamlDoc locates keys through an indentation path: findIn
 * looks only at the first indentation level of a range, and blockEnd tells where a key's block
 * stops. parseYAMLSnippet cleans pasted text and parseYAMLNodes turns it into a tree of yamlNode,
 * in which a key has a scalar value, child keys, or a list kept verbatim as raw lines; anchors,
 * aliases and duplicate keys are refused. merge finds or creates a path and mergeIn adds new keys
 * there or replaces existing ones. yamlLeaves flattens a tree into NUL-joined paths that map to
 * scalar values.
 */
#include "net/yaml_lines.h"

#include <algorithm>
#include <set>

namespace bv {

namespace {

// Only ASCII whitespace counts as blank here; no-break spaces in pasted lines are handled by
// cleanSnippetLine.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
    return text;
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(std::max(n, 0)), ' '); }

const std::string kUnreadable = "설정으로 읽을 수 없는 줄이 있습니다: ";

Error unreadable(std::string_view line) { return Error(kUnreadable + std::string(trimmed(line))); }

// Anchors and aliases would need the whole document to mean anything, and a
// copied value never has them: such a line is refused rather than pasted in.
bool anchorOrAlias(std::string_view value) { return !value.empty() && (value[0] == '&' || value[0] == '*'); }

constexpr std::string_view kNoBreakSpace = "\xC2\xA0";

// Tabs become two spaces, trailing blanks and no-break spaces go, the other
// no-break spaces become spaces.
std::string cleanSnippetLine(std::string_view in) {
    std::string line;
    for (char c : in) {
        if (c == '\t')
            line += "  ";
        else
            line += c;
    }
    // Trailing spaces and no-break spaces can alternate, so both are trimmed in a loop until
    // neither is at the end; "a \xC2\xA0 " becomes "a".
    for (;;) {
        if (!line.empty() && line.back() == ' ')
            line.pop_back();
        else if (line.ends_with(kNoBreakSpace))
            line.resize(line.size() - kNoBreakSpace.size());
        else
            break;
    }
    // Each no-break space is replaced by a single space, which cannot match again, so the search
    // can resume at the same position.
    for (std::size_t at = line.find(kNoBreakSpace); at != std::string::npos; at = line.find(kNoBreakSpace, at))
        line.replace(at, kNoBreakSpace.size(), " ");
    return line;
}

}  // namespace

bool yamlSkip(std::string_view line) {
    const std::string_view t = trimmed(line);
    return t.empty() || t.front() == '#';
}

bool yamlIsItem(std::string_view line) {
    const std::string_view t = trimmed(line);
    // "- x" and a lone "-" are list items; "-x" is not.
    return t == "-" || t.starts_with("- ");
}

// Only spaces count, so a line indented with tabs measures 0 here. A line made only of spaces
// measures its full length.
int yamlIndent(std::string_view line) {
    const std::size_t n = line.find_first_not_of(' ');
    return static_cast<int>(n == std::string_view::npos ? line.size() : n);
}

std::optional<yamlKeyLine> yamlKey(std::string_view line) {
    std::size_t at = 0;
    while (at < line.size() && isBlank(line[at])) ++at;
    if (at == line.size()) return std::nullopt;
    std::string key;
    std::size_t colon;
    const char first = line[at];
    if (first == '"' || first == '\'') {
        const std::size_t close = line.find(first, at + 1);
        if (close == std::string_view::npos) return std::nullopt;
        key = std::string(line.substr(at + 1, close - at - 1));
        colon = close + 1;
        while (colon < line.size() && isBlank(line[colon])) ++colon;
        if (colon >= line.size() || line[colon] != ':') return std::nullopt;
    } else {
        if (first == ':' || first == '#' || first == '-') return std::nullopt;
        colon = line.find(':', at);
        if (colon == std::string_view::npos) return std::nullopt;
        key = std::string(trimmed(line.substr(at, colon - at)));
    }
    const std::string_view rest = line.substr(colon + 1);
    if (!rest.empty() && !isBlank(rest.front())) return std::nullopt;
    return yamlKeyLine{std::move(key), std::string(trimmed(rest))};
}

// Surrounding quotes are removed only when the same quote character opens and closes the text;
// escapes are not processed.
std::string yamlUnquote(std::string_view text) {
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') && text.back() == text.front())
        return std::string(text.substr(1, text.size() - 2));
    return std::string(text);
}

// A quoted value ends at its first matching quote, and anything after it is dropped; an unclosed
// quote is returned unchanged. An unquoted value is cut at " #", so "8080 # port" gives "8080" but
// "a#b" stays as it is.
std::string yamlScalar(std::string_view text) {
    const std::string_view t = trimmed(text);
    if (t.empty()) return {};
    if (t.front() == '"' || t.front() == '\'') {
        const std::size_t close = t.find(t.front(), 1);
        if (close == std::string_view::npos) return std::string(t);
        return std::string(t.substr(1, close - 1));
    }
    return std::string(trimmed(t.substr(0, t.find(" #"))));
}

std::string yamlQuoteKey(std::string_view key) {
    if (key.find_first_of(" :#") != std::string_view::npos) return "\"" + std::string(key) + "\"";
    return std::string(key);
}

// Children take precedence over raw lines, and raw lines over a value. Raw lines already hold
// their indentation relative to the key, so a node at indent 2 with the raw line "  - a" renders
// it as "    - a".
std::vector<std::string> yamlNode::render(int indent, int step) const {
    const std::string p = spaces(indent);
    std::vector<std::string> out;
    if (!children.empty()) {
        out.push_back(p + key + ":");
        for (const auto& child : children) {
            auto lines = child.render(indent + step, step);
            out.insert(out.end(), lines.begin(), lines.end());
        }
    } else if (!raw.empty()) {
        out.push_back(p + key + ":");
        for (const auto& line : raw) out.push_back(p + line);
    } else if (!value.empty()) {
        out.push_back(p + key + ": " + value);
    } else {
        out.push_back(p + key + ":");
    }
    return out;
}

// Each CRLF pair becomes LF and sets crlf, while a lone CR stays in the text. One final newline is
// removed so that text() can add it back. Empty input gives no lines, and "\n" gives one empty
// line.
yamlDoc parseYAMLDoc(std::string_view text) {
    yamlDoc doc;
    std::string s;
    s.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            doc.crlf = true;
            continue;
        }
        s += text[i];
    }
    if (s.ends_with('\n')) s.pop_back();
    if (s.empty() && text.empty()) return doc;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nl = s.find('\n', start);
        doc.lines.push_back(s.substr(start, nl == std::string::npos ? std::string::npos : nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    return doc;
}

// The output always ends with a line ending; a document with no lines renders as that ending
// alone.
std::string yamlDoc::text() const {
    const std::string_view eol = crlf ? "\r\n" : "\n";
    std::string out;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) out += eol;
        out += lines[i];
    }
    out += eol;
    return out;
}

// The end is one past the last line of the block: deeper lines, plus list items at the same indent
// when the key has no inline value. Comment and blank lines extend the block only when data
// follows them. For "a:", "  b: 1", "# c", "x: 2" with i = 0, the end is 2.
std::size_t yamlDoc::blockEnd(std::size_t i) const {
    if (i >= lines.size()) return i + 1;
    const int n = yamlIndent(lines[i]);
    const auto key = yamlKey(lines[i]);
    const bool noValue = !key || key->value.empty();
    std::size_t end = i + 1;
    for (std::size_t j = i + 1; j < lines.size(); ++j) {
        const std::string& line = lines[j];
        if (yamlSkip(line)) continue;
        const int ind = yamlIndent(line);
        if (ind > n || (noValue && ind == n && yamlIsItem(line)))
            end = j + 1;
        else
            break;
    }
    return end;
}

// Returns the indent of the first data line in the range, or -1 when the range holds none.
int yamlDoc::childIndent(std::size_t from, std::size_t to) const {
    to = std::min(to, lines.size());
    for (std::size_t i = from; i < to; ++i)
        if (!yamlSkip(lines[i])) return yamlIndent(lines[i]);
    return -1;
}

// Only lines at the range's first indentation level that are not list items are compared, so keys
// nested deeper are never matched; the first match wins.
std::optional<std::size_t> yamlDoc::findIn(std::size_t from, std::size_t to, std::string_view key) const {
    const int c = childIndent(from, to);
    if (c < 0) return std::nullopt;
    to = std::min(to, lines.size());
    for (std::size_t i = from; i < to; ++i) {
        const std::string& line = lines[i];
        if (yamlIndent(line) != c || yamlIsItem(line)) continue;
        if (auto k = yamlKey(line); k && k->key == key) return i;
    }
    return std::nullopt;
}

// Each path segment narrows the range to the block under the key found for the previous segment;
// an empty path finds nothing.
std::optional<std::size_t> yamlDoc::find(const std::vector<std::string>& path) const {
    std::size_t from = 0, to = lines.size();
    for (std::size_t k = 0; k < path.size(); ++k) {
        const auto at = findIn(from, to, path[k]);
        if (!at) return std::nullopt;
        if (k + 1 == path.size()) return at;
        from = *at + 1;
        to = blockEnd(*at);
    }
    return std::nullopt;
}

std::optional<std::string> yamlDoc::get(const std::vector<std::string>& path) const {
    const auto at = find(path);
    if (!at) return std::nullopt;
    const auto key = yamlKey(lines[*at]);
    // A key that holds a nested block has an empty inline value, so it reads as "".
    return yamlScalar(key ? key->value : "");
}

// Returns `from` when the range holds only comments and blank lines.
std::size_t yamlDoc::firstData(std::size_t from, std::size_t to) const {
    to = std::min(to, lines.size());
    for (std::size_t i = from; i < to; ++i)
        if (!yamlSkip(lines[i])) return i;
    return from;
}

// New lines go just after the last data line of the range, which keeps trailing comments and blank
// lines after them; with no data line, they go at `from`.
std::size_t yamlDoc::appendAt(std::size_t from, std::size_t to) const {
    to = std::min(to, lines.size());
    for (std::size_t i = to; i > from; --i)
        if (!yamlSkip(lines[i - 1])) return i;
    return from;
}

// Turns line i into a mapping container and returns the range of its children. A key with no
// inline value whose block starts with a key line is returned as it stands. Otherwise (an inline
// value, a list block, or no block) the block's lines are deleted and the line becomes "name:"
// with an empty range at indent n + 2, so "tunnel: on" becomes "tunnel:".
yamlDoc::Section yamlDoc::open(std::size_t i) {
    const int n = yamlIndent(lines[i]);
    const auto key = yamlKey(lines[i]);
    const std::string name = key ? key->key : std::string(trimmed(lines[i]));
    const std::size_t e = blockEnd(i);
    if ((!key || key->value.empty()) && e > i + 1 && !yamlIsItem(lines[firstData(i + 1, e)]))
        return {i + 1, e, childIndent(i + 1, e)};
    lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i + 1),
                lines.begin() + static_cast<std::ptrdiff_t>(std::min(e, lines.size())));
    lines[i] = spaces(n) + yamlQuoteKey(name) + ":";
    return {i + 1, i + 1, n + 2};
}

// The top-level range has indent 0. A missing path key is inserted with the range's indent and
// then opened, which yields an empty range 2 spaces deeper.
void yamlDoc::merge(const std::vector<std::string>& path, const std::vector<yamlNode>& nodes) {
    Section range{0, lines.size(), 0};
    for (const auto& key : path) {
        auto at = findIn(range.from, range.to, key);
        if (!at) {
            const std::size_t where = appendAt(range.from, range.to);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), spaces(range.indent) + yamlQuoteKey(key) + ":");
            at = where;
        }
        range = open(*at);
    }
    mergeIn(range.from, range.to, range.indent, nodes);
}

// A node missing from the section is rendered at the section's indent and appended. A node with
// children is merged into the existing key after open. A scalar or list node replaces the existing
// key's whole block, rendered at that key's own indent.
void yamlDoc::mergeIn(std::size_t from, std::size_t to, int indent, const std::vector<yamlNode>& nodes) {
    for (const auto& node : nodes) {
        const std::size_t before = lines.size();
        if (const auto at = findIn(from, to, node.key); !at) {
            const auto rendered = node.render(indent, 2);
            const std::size_t where = appendAt(from, to);
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(where), rendered.begin(), rendered.end());
        } else if (!node.children.empty()) {
            const Section inner = open(*at);
            mergeIn(inner.from, inner.to, inner.indent, node.children);
        } else {
            const auto rendered = node.render(yamlIndent(lines[*at]), 2);
            const std::size_t end = std::min(blockEnd(*at), lines.size());
            lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(*at), lines.begin() + static_cast<std::ptrdiff_t>(end));
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(*at), rendered.begin(), rendered.end());
        }
        // `to` moves by the change in line count, because every insertion or deletion falls inside
        // the section; after two new keys are appended one by one, the second lands after the
        // first.
        to = static_cast<std::size_t>(static_cast<std::ptrdiff_t>(to) + static_cast<std::ptrdiff_t>(lines.size()) -
                                      static_cast<std::ptrdiff_t>(before));
    }
}

// Reads keys at exactly `base` indent and stops at a shallower line, leaving pos on it for the
// caller. The lines must already exclude blank and comment lines. A deeper line, a line that is
// not a key, a list item or an anchor/alias at this level is an error.
Result<std::vector<yamlNode>> parseYAMLNodes(const std::vector<std::string>& lines, std::size_t& pos, int base) {
    std::vector<yamlNode> nodes;
    std::set<std::string> seen;
    while (pos < lines.size()) {
        const std::string& line = lines[pos];
        const int j = yamlIndent(line);
        if (j < base) break;
        const auto key = yamlKey(line);
        if (j > base || !key || yamlIsItem(line) || anchorOrAlias(key->value)) return fail(unreadable(line));
        if (!seen.insert(key->key).second)
            return fail("같은 키가 두 번 들어 있습니다: " + key->key + ". 하나만 남기고 다시 붙여 넣어 주세요");
        yamlNode node{key->key, key->value, {}, {}};
        ++pos;
        if (node.value.empty() && pos < lines.size()) {
            const int k = yamlIndent(lines[pos]);
            const bool item = yamlIsItem(lines[pos]);
            // A deeper line that is not a list item starts a nested mapping at its indent k.
            if (k > j && !item) {
                auto children = parseYAMLNodes(lines, pos, k);
                if (!children) return std::unexpected(children.error());
                node.children = std::move(*children);
            } else if (item && k >= j) {
                while (pos < lines.size()) {
                    const std::string& next = lines[pos];
                    const int ind = yamlIndent(next);
                    if (!(ind > k || (ind == k && yamlIsItem(next)))) break;
                    const std::string_view text = trimmed(next);
                    if (yamlIsItem(next) && anchorOrAlias(trimmed(text.substr(1)))) return fail(unreadable(next));
                    node.raw.push_back(spaces(ind - k + 2) + std::string(text));
                    ++pos;
                }
            }
        }
        nodes.push_back(std::move(node));
    }
    return nodes;
}

// Lines split at CR, LF or CRLF. Blank lines, comment lines and ``` fence lines are dropped before
// the line limit is checked.
Result<std::vector<yamlNode>> parseYAMLSnippet(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::string_view piece = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        std::string line = cleanSnippetLine(piece);
        if (!yamlSkip(line) && !trimmed(line).starts_with("```")) lines.push_back(std::move(line));
        if (end == std::string_view::npos) break;
        if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
        start = end + 1;
    }
    if (lines.empty()) return fail("붙여 넣은 내용이 비어 있습니다");
    if (lines.size() > kMaxSnippetLines)
        return fail("붙여 넣은 내용이 너무 깁니다. playit의 Configuration help에서 복사한 부분만 넣어 주세요");
    // When the first line is a key with a value and sits left of every later line, it is moved to
    // their smallest indent: "a: 1" followed by "  b: 2" becomes "  a: 1". A first "key:" without
    // a value is left alone as the parent.
    if (lines.size() > 1) {
        int m = yamlIndent(lines[1]);
        for (std::size_t i = 2; i < lines.size(); ++i) m = std::min(m, yamlIndent(lines[i]));
        if (const auto first = yamlKey(lines[0]); first && !first->value.empty() && yamlIndent(lines[0]) < m)
            lines[0] = spaces(m) + std::string(trimmed(lines[0]));
    }
    std::size_t pos = 0;
    auto nodes = parseYAMLNodes(lines, pos, yamlIndent(lines[0]));
    if (!nodes) return nodes;
    // Every line must be consumed. With "  a: 1" followed by "b: 2", parsing starts at indent 2,
    // stops at "b: 2", and reports that line.
    if (pos == lines.size() && !nodes->empty()) return nodes;
    return fail(unreadable(lines[std::min(pos, lines.size() - 1)]));
}

// Path segments are joined with NUL; yamlPathOf splits such a key back into its segments.
std::string yamlPathKey(const std::vector<std::string>& path) {
    std::string out;
    for (std::size_t i = 0; i < path.size(); ++i) {
        if (i > 0) out += '\0';
        out += path[i];
    }
    return out;
}

std::vector<std::string> yamlPathOf(std::string_view key) {
    std::vector<std::string> path;
    std::size_t start = 0;
    for (;;) {
        const std::size_t nul = key.find('\0', start);
        path.emplace_back(key.substr(start, nul == std::string_view::npos ? std::string_view::npos : nul - start));
        if (nul == std::string_view::npos) break;
        start = nul + 1;
    }
    return path;
}

// Only scalar leaves are recorded, cleaned by yamlScalar; nested keys are visited recursively and
// raw list nodes are skipped.
void yamlLeaves(const std::vector<std::string>& prefix, const std::vector<yamlNode>& nodes, yamlLeafMap& out) {
    for (const auto& node : nodes) {
        std::vector<std::string> path = prefix;
        path.push_back(node.key);
        if (!node.children.empty())
            yamlLeaves(path, node.children, out);
        else if (node.raw.empty())
            out[yamlPathKey(path)] = yamlScalar(node.value);
    }
}

}  // namespace bv
