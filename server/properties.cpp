/*
 * Reads a properties file into a list of lines that keeps comment and blank lines verbatim and
 * holds each entry as an unescaped key and value, then writes that list back. readProperties and
 * readPlainProperties split the text with splitLines and classify each piece with parseJava or
 * parsePlain; Get, Has and Set act on the first entry with a key. Save rebuilds the text from the
 * list, with the plain flag choosing between bare key=value lines and Java escaping with a header,
 * and hands it to writeFileAtomic.
 */
#include "server/properties.h"
#include "core/text.h"
#include "core/text_file.h"

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"

namespace bv {

namespace {

// Written only when the file is empty or begins with an entry, so a file that already opens with a
// comment gets no second header.
constexpr std::string_view kHeader = "#Minecraft server properties";
// Stripped only by readPlainProperties; the Java form keeps whatever bytes the file starts with.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// CR LF becomes LF, then the text is cut at every LF. The piece after a final
// line break is kept (empty): a backslash on the line before may continue it.
std::vector<std::string> splitLines(std::string_view text) {
    // Starts with one empty piece, so empty text yields one empty piece and "a\n" yields {"a",
    // ""}.
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only the CR of a CR LF pair is skipped; a lone CR stays inside its piece.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        if (text[i] == '\n') pieces.emplace_back();
        else pieces.back() += text[i];
    }
    return pieces;
}

// Both parsers drop this piece because Save ends every line with LF; keeping it would turn "a=1\n"
// into "a=1\n\n" on each save.
bool isLastEmptyPiece(const std::vector<std::string>& pieces, std::size_t i) {
    return i + 1 == pieces.size() && pieces[i].empty();
}

std::string_view stripLeading(std::string_view s, std::string_view chars) {
    const std::size_t start = s.find_first_not_of(chars);
    return start == std::string_view::npos ? std::string_view() : s.substr(start);
}

constexpr std::string_view kJavaBlank = " \t\f";

// A last backslash continues the entry; a line whose last two characters are both backslashes ends
// there.
bool continuesOnNextLine(std::string_view entry) { return entry.ends_with('\\') && !entry.ends_with("\\\\"); }

// The piece is kept whole, leading white space included, so Save reproduces it byte for byte.
propLine comment(std::string raw) { return propLine{std::move(raw), "", "", false}; }

Properties parseJava(const std::vector<std::string>& pieces) {
    Properties props;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view line = stripLeading(pieces[i], kJavaBlank);
        if (line.empty() || line.front() == '#' || line.front() == '!') {
            if (!isLastEmptyPiece(pieces, i)) props.lines.push_back(comment(pieces[i]));
            continue;
        }
        std::string entry(line);
        // The backslash is removed and the next piece's leading white space dropped, so "a=b\"
        // followed by "  c" becomes "a=bc"; at the last piece the loop stops and the backslash
        // stays.
        while (continuesOnNextLine(entry) && i + 1 < pieces.size()) {
            entry.pop_back();
            entry += stripLeading(pieces[++i], kJavaBlank);
        }
        // Splitting before unescaping keeps an escaped separator such as "\=" inside the key.
        const auto [key, value] = splitProp(entry);
        props.lines.push_back(propLine{"", unescapeProp(key), unescapeProp(value), true});
    }
    return props;
}

Properties parsePlain(const std::vector<std::string>& pieces) {
    Properties props;
    props.plain = true;
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        const std::string_view line = trimSpace(pieces[i]);
        // Only '#' starts a comment here; '!' is an ordinary first character.
        if (line.empty() || line.front() == '#') {
            if (!isLastEmptyPiece(pieces, i)) props.lines.push_back(comment(pieces[i]));
            continue;
        }
        // Split at the first '=': "a=b=c" gives key "a" and value "b=c", and a line without '=' is
        // a key with an empty value.
        const std::size_t eq = line.find('=');
        const std::string_view key = eq == std::string_view::npos ? line : line.substr(0, eq);
        const std::string_view value = eq == std::string_view::npos ? std::string_view() : line.substr(eq + 1);
        props.lines.push_back(propLine{"", std::string(trimSpace(key)), std::string(trimSpace(value)), true});
    }
    return props;
}

// Bedrock reads one line per entry and knows no escapes: a line break in a
// value cannot be kept.
std::string plainValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (const char c : value) {
        if (c == '\r') continue;
        // Example: "x\r\ny" is saved as "x y".
        out += c == '\n' ? ' ' : c;
    }
    return out;
}

// Keys may repeat; lookups and edits use the first entry with the key.
template <class Lines>
auto firstEntry(Lines& lines, std::string_view key) -> decltype(&lines.front()) {
    // Only entries match, so a comment whose text equals the key is never found.
    const auto it = std::ranges::find_if(lines, [&](const propLine& l) { return l.isKV && l.key == key; });
    return it == lines.end() ? nullptr : &*it;
}

}  // namespace

std::string Properties::Get(std::string_view key) const {
    const propLine* line = firstEntry(lines, key);
    // Empty both for a missing key and for an empty value; Has tells the two apart.
    return line ? line->value : std::string();
}

bool Properties::Has(std::string_view key) const { return firstEntry(lines, key) != nullptr; }

void Properties::Set(std::string_view key, std::string_view value) {
    // With duplicate keys only the first is changed; a new key is appended after any trailing
    // comments.
    if (propLine* line = firstEntry(lines, key)) {
        line->value = value;
        return;
    }
    lines.push_back(propLine{"", std::string(key), std::string(value), true});
}

Status Properties::Save(const fs::path& path) const {
    std::string out;
    if (!plain && (lines.empty() || lines.front().isKV)) {
        out += kHeader;
        out += '\n';
    }
    for (const propLine& line : lines) {
        // Entries are rebuilt from key and value, so their original separator, spacing and escape
        // spelling are not kept.
        if (!line.isKV) out += line.raw;
        else if (plain) out += line.key + '=' + plainValue(line.value);
        else out += escapeProp(line.key, true) + '=' + escapeProp(line.value, false);
        out += '\n';
    }
    return writeFileAtomic(path, out);
}

Result<Properties> readProperties(const fs::path& path) {
    Result<std::string> text = readWholeFile(path);
    if (!text) return fail(std::move(text.error()));
    return parseJava(splitLines(*text));
}

Result<Properties> readPlainProperties(const fs::path& path) {
    Result<std::string> text = readWholeFile(path);
    if (!text) return fail(std::move(text.error()));
    std::string_view body = *text;
    if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
    return parsePlain(splitLines(body));
}

std::string withPortDef(std::string_view host, int port, int def) {
    if (host.empty()) return {};
    if (port == 0 || port == def) return std::string(host);
    // More than one colon and no ']' counts as a bare IPv6 address: "::1" with port 25566 and
    // default 25565 gives "[::1]:25566", with port 25565 just "::1".
    const bool bareIPv6 = std::count(host.begin(), host.end(), ':') > 1 && host.find(']') == std::string_view::npos;
    return bareIPv6 ? fmt::format("[{}]:{}", host, port) : fmt::format("{}:{}", host, port);
}

std::string withPort(std::string_view host, int port) { return withPortDef(host, port, 25565); }

}  // namespace bv
