#include "server/properties_escape.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

namespace bv {

namespace {

// Stands in for a lone surrogate when reading and for an undecodable byte when writing.
constexpr char32_t kReplacement = 0xFFFD;

struct Decoded {
    char32_t cp = 0;
    std::size_t len = 0;  // 0: s[i] starts no well-formed sequence
};

// Well-formed UTF-8 only: overlong forms, surrogates and code points past
// U+10FFFF are rejected.
Decoded decodeUtf8(std::string_view s, std::size_t i) {
    // Unchecked; reads past the first byte happen only through cont, which checks the bound first.
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    // The narrowed lo/hi for the second byte reject overlong forms, surrogates and values past
    // U+10FFFF.
    const auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i + k < s.size() && byte(k) >= lo && byte(k) <= hi;
    };
    const unsigned char b = byte(0);
    if (b < 0x80) return {b, 1};
    // C0 and C1 are excluded because they could only encode values below 0x80. Example: C3 A9
    // gives (0x03 << 6) | 0x29 = 0xE9.
    if (b >= 0xC2 && b <= 0xDF && cont(1)) return {char32_t(b & 0x1F) << 6 | (byte(1) & 0x3F), 2};
    // After E0 the second byte must be at least A0 (no overlong form); after ED at most 9F, which
    // keeps out D800 to DFFF.
    if (b >= 0xE0 && b <= 0xEF && cont(1, b == 0xE0 ? 0xA0 : 0x80, b == 0xED ? 0x9F : 0xBF) && cont(2))
        return {char32_t(b & 0x0F) << 12 | char32_t(byte(1) & 0x3F) << 6 | (byte(2) & 0x3F), 3};
    // After F0 the second byte must be at least 90; after F4 at most 8F, capping at U+10FFFF;
    // leads F5 to FF fall through.
    if (b >= 0xF0 && b <= 0xF4 && cont(1, b == 0xF0 ? 0x90 : 0x80, b == 0xF4 ? 0x8F : 0xBF) && cont(2) &&
        cont(3))
        return {char32_t(b & 0x07) << 18 | char32_t(byte(1) & 0x3F) << 12 | char32_t(byte(2) & 0x3F) << 6 |
                    (byte(3) & 0x3F),
                4};
    // Length 0 also covers a sequence cut short by the end of the text.
    return {};
}

std::string dropInvalidUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = decodeUtf8(s, i).len;
        // Only the bad lead byte is skipped, so the following byte is tried as a new start.
        if (len == 0) {
            ++i;
            continue;
        }
        out.append(s.substr(i, len));
        i += len;
    }
    return out;
}

// Example: 0xE9 becomes C3 A9. The only caller, unescapeUnicode, never passes a lone surrogate.
void appendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of four hexadecimal digits at text[i], if they are there.
std::optional<char16_t> hexUnit(std::string_view text, std::size_t i) {
    if (i + 4 > text.size()) return std::nullopt;
    unsigned unit = 0;
    for (std::size_t k = i; k < i + 4; ++k) {
        const int d = hexDigit(text[k]);
        if (d < 0) return std::nullopt;
        // Example: "00e9" gives 0xE9.
        unit = unit << 4 | static_cast<unsigned>(d);
    }
    return static_cast<char16_t>(unit);
}

bool isHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Reads the digits after "\u" at text[i]; appends the character and returns
// where reading goes on. Without four digits the escape is the letter u.
std::size_t unescapeUnicode(std::string_view text, std::size_t i, std::string& out) {
    const std::optional<char16_t> unit = hexUnit(text, i);
    if (!unit) {
        out += 'u';
        return i;
    }
    i += 4;
    if (isHighSurrogate(*unit) && text.substr(i, 2) == "\\u") {
        if (const auto low = hexUnit(text, i + 2); low && isLowSurrogate(*low)) {
            appendUtf8(out, 0x10000 + ((char32_t(*unit) - 0xD800) << 10) + (char32_t(*low) - 0xDC00));
            return i + 6;
        }
    }
    appendUtf8(out, isHighSurrogate(*unit) || isLowSurrogate(*unit) ? kReplacement : char32_t(*unit));
    return i;
}

// Separator white space for splitProp; unlike kJavaBlank, form feed is not included.
bool isBlankOrTab(char c) { return c == ' ' || c == '\t'; }

void appendUnicodeEscape(std::string& out, char32_t cp) {
    if (cp < 0x10000) {
        out += fmt::format("\\u{:04x}", static_cast<unsigned>(cp));
        return;
    }
    const char32_t v = cp - 0x10000;
    out += fmt::format("\\u{:04x}\\u{:04x}", static_cast<unsigned>(0xD800 + (v >> 10)),
                       static_cast<unsigned>(0xDC00 + (v & 0x3FF)));
}

void appendEscaped(std::string& out, char32_t cp, bool first, bool isKey) {
    switch (cp) {
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '\\': out += "\\\\"; return;
        // In a value only a leading blank needs the backslash, because splitProp skips blanks
        // after the separator.
        case ' ': out += isKey || first ? "\\ " : " "; return;
        case '#':
        case '!':
            // Only as the text's first character, where it would otherwise begin a comment line.
            if (first) out += '\\';
            break;
        case ':':
        case '=':
            if (isKey) out += '\\';
            break;
        default:
            // Includes DEL (127), which keeps the written file ASCII-only.
            if (cp >= 127) {
                appendUnicodeEscape(out, cp);
                return;
            }
    }
    out += static_cast<char>(cp);
}

}  // namespace

std::pair<std::string, std::string> splitProp(std::string_view line) {
    std::size_t i = 0;
    // A backslash skips itself and the next character, so an escaped blank, ':' or '=' stays in
    // the key.
    while (i < line.size()) {
        const char c = line[i];
        if (c == '\\') {
            // Clamped so a trailing backslash ends the scan.
            i = std::min(i + 2, line.size());
            continue;
        }
        if (isBlankOrTab(c) || c == ':' || c == '=') break;
        ++i;
    }
    std::string key(line.substr(0, i));
    while (i < line.size() && isBlankOrTab(line[i])) ++i;
    // Only one separator is consumed: "a==b" gives value "=b", and "a b" gives key "a", value "b".
    if (i < line.size() && (line[i] == '=' || line[i] == ':')) ++i;
    while (i < line.size() && isBlankOrTab(line[i])) ++i;
    return {std::move(key), std::string(line.substr(i))};
}

std::string unescapeProp(std::string_view text) {
    // Without a backslash the text is returned unchanged and no UTF-8 filtering happens.
    if (text.find('\\') == std::string_view::npos) return std::string(text);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const char c = text[i++];
        // A backslash at the very end is kept as itself.
        if (c != '\\' || i == text.size()) {
            out += c;
            continue;
        }
        const char next = text[i++];
        switch (next) {
            case 't': out += '\t'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 'f': out += '\f'; break;
            case 'u': i = unescapeUnicode(text, i, out); break;
            // Any other escaped character stands for itself: "\:" gives ":", "\\" gives "\".
            default: out += next;
        }
    }
    // Filters the whole result, so invalid bytes that were present before unescaping are dropped
    // as well.
    return dropInvalidUtf8(out);
}

std::string escapeProp(std::string_view text, bool isKey) {
    std::string out;
    out.reserve(text.size() + text.size() / 4);
    for (std::size_t i = 0; i < text.size();) {
        const Decoded d = decodeUtf8(text, i);
        // A stray byte is written as U+FFFD so the file stays pure ASCII.
        appendEscaped(out, d.len ? d.cp : kReplacement, i == 0, isKey);
        // A stray byte is consumed alone, so the next byte starts a fresh decode.
        i += d.len ? d.len : 1;
    }
    return out;
}

}  // namespace bv
