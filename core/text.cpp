#include "core/text.h"

#include <cstring>

#include <fmt/format.h>
#include <re2/re2.h>

namespace bv {

namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD
constexpr char kEsc = '\x1b';
constexpr std::string_view kSection = "\xC2\xA7";  // "§"

// Length of the well-formed UTF-8 sequence starting at s[i], or 0 when the
// byte there does not start one. Overlong forms, surrogates and code points
// above U+10FFFF are not well-formed.
std::size_t sequenceLength(std::string_view s, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    const auto cont = [&](std::size_t k, unsigned char lo = 0x80, unsigned char hi = 0xBF) {
        return i + k < s.size() && byte(k) >= lo && byte(k) <= hi;
    };
    const unsigned char b = byte(0);
    if (b < 0x80) return 1;
    if (b >= 0xC2 && b <= 0xDF) return cont(1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        const unsigned char lo = b == 0xE0 ? 0xA0 : 0x80;  // E0 80..9F would be overlong
        const unsigned char hi = b == 0xED ? 0x9F : 0xBF;  // ED A0..BF would be a surrogate
        return cont(1, lo, hi) && cont(2) ? 3 : 0;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        const unsigned char lo = b == 0xF0 ? 0x90 : 0x80;  // F0 80..8F would be overlong
        const unsigned char hi = b == 0xF4 ? 0x8F : 0xBF;  // F4 90.. would pass U+10FFFF
        return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 0;
    }
    return 0;
}

bool isValidUtf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequenceLength(s, i);
        if (len == 0) return false;
        i += len;
    }
    return true;
}

std::string repairUtf8(std::string_view s) {
    std::string out;
    out.reserve(s.size() + kReplacement.size());
    bool inBadRun = false;
    for (std::size_t i = 0; i < s.size();) {
        const std::size_t len = sequenceLength(s, i);
        if (len == 0) {
            if (!inBadRun) out += kReplacement;
            inBadRun = true;
            ++i;
        } else {
            out.append(s.substr(i, len));
            inBadRun = false;
            i += len;
        }
    }
    return out;
}

// True when every byte is ASCII and none is ESC: nothing to strip or repair.
// Checks eight bytes at a time; most console lines take this path.
bool isPlainAscii(std::string_view s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHigh = 0x8080808080808080ULL;
    constexpr std::uint64_t kEscs = kOnes * static_cast<unsigned char>(kEsc);
    std::size_t i = 0;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        const std::uint64_t x = w ^ kEscs;  // a zero byte where w had ESC
        if ((w & kHigh) || ((x - kOnes) & ~x & kHigh)) return false;
    }
    for (; i < s.size(); ++i) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b >= 0x80 || b == kEsc) return false;
    }
    return true;
}

// The patterns work on bytes (Latin-1 mode) so that a title sequence with
// broken UTF-8 inside is still removed whole; all their delimiters are ASCII
// or the two bytes of "§", so this matches the same spans as on characters.
RE2::Options latin1() {
    RE2::Options options;
    options.set_encoding(RE2::Options::EncodingLatin1);
    return options;
}

void stripCodes(std::string& s) {
    static const RE2 controlSequence(R"(\x1b\[[0-9;?]*[ -/]*[@-~])", latin1());
    static const RE2 titleSequence(R"(\x1b\][^\x07]*\x07)", latin1());
    static const RE2 colourCode(R"(\xC2\xA7[0-9a-fk-orx])", latin1());
    if (s.find(kEsc) != std::string::npos) RE2::GlobalReplace(&s, controlSequence, "");
    if (s.find(kEsc) != std::string::npos) RE2::GlobalReplace(&s, titleSequence, "");
    if (s.find(kSection) != std::string::npos) RE2::GlobalReplace(&s, colourCode, "");
}

}  // namespace

std::vector<std::string> splitArgs(std::string_view text) {
    std::vector<std::string> args;
    std::string current;
    char quote = 0;
    bool started = false;  // a quote was opened, so even "" is an argument
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t len = sequenceLength(text, i);
        if (len != 1) {
            // Multi-byte characters are never separators or quotes.
            current.append(len == 0 ? kReplacement : text.substr(i, len));
            i += len == 0 ? 1 : len;
            continue;
        }
        const char c = text[i++];
        if (quote != 0) {
            if (c == quote) quote = 0;
            else current += c;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (!current.empty() || started) args.push_back(std::move(current));
            current.clear();
            started = false;
        } else if (c == '"' || c == '\'') {
            quote = c;
            started = true;
        } else {
            current += c;
        }
    }
    if (!current.empty() || started) args.push_back(std::move(current));
    return args;
}

std::string cleanLine(std::string_view line) {
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (isPlainAscii(line)) return std::string(line);
    std::string out(line);
    stripCodes(out);
    if (!isValidUtf8(out)) out = repairUtf8(out);
    return out;
}

std::string_view trimSpace(std::string_view text) {
    constexpr std::string_view kSpace = " \t\r\n\v\f";
    const size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

std::string lowerAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

std::string upperAscii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
}

std::string humanSize(std::int64_t bytes) {
    constexpr std::int64_t kKiB = 1024, kMiB = kKiB * 1024, kGiB = kMiB * 1024;
    if (bytes >= kGiB) return fmt::format("{:.1f} GB", static_cast<double>(bytes) / kGiB);
    if (bytes >= kMiB) return fmt::format("{:.1f} MB", static_cast<double>(bytes) / kMiB);
    if (bytes < kKiB) return fmt::format("{} B", bytes);
    return fmt::format("{:.0f} KB", static_cast<double>(bytes) / kKiB);
}

std::string stripFormatting(std::string_view text) {
    constexpr std::string_view kSection = "\xC2\xA7";
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        if (text.substr(i, kSection.size()) == kSection && i + kSection.size() < text.size()) {
            i += kSection.size();
            // The code character may itself be more than one byte long.
            do ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80);
            continue;
        }
        out.push_back(text[i] == '\n' ? ' ' : text[i]);
        ++i;
    }
    return std::string(trimSpace(out));
}

}  // namespace bv
