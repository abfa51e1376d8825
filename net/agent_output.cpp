#include "net/agent_output.h"

#include "core/text.h"

namespace bv {

namespace {

constexpr char kEsc = '\x1b';
constexpr char kBel = '\x07';

// The end of an OSC sequence that starts at `at` (just after "ESC ]"): the
// index after its BEL or ESC \ terminator, and where its body ends.
std::pair<std::size_t, std::size_t> oscEnd(std::string_view s, std::size_t at) {
    for (std::size_t i = at; i < s.size(); ++i) {
        if (s[i] == kBel) return {i + 1, i};
        if (s[i] == kEsc && i + 1 < s.size() && s[i + 1] == '\\') return {i + 2, i};
    }
    return {s.size(), s.size()};
}

}  // namespace

std::string stripTerminalCodes(std::string_view s) {
    std::string out;
    std::string link;          // the address of the hyperlink being drawn
    std::size_t linkFrom = 0;  // where its visible text begins in out
    std::size_t i = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (c == kEsc && i + 1 < s.size()) {
            const char kind = s[i + 1];
            if (kind == '[') {  // CSI: parameters, intermediates, one final byte
                std::size_t j = i + 2;
                while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
                       static_cast<unsigned char>(s[j]) <= 0x3F)
                    ++j;
                i = j < s.size() ? j + 1 : j;
                continue;
            }
            if (kind == ']') {  // OSC, e.g. "8;;<address>" for a hyperlink
                const auto [next, bodyEnd] = oscEnd(s, i + 2);
                const std::string_view body = s.substr(i + 2, bodyEnd - (i + 2));
                if (body.starts_with("8;")) {
                    const auto semi = body.find(';', 2);
                    const std::string_view address = semi == std::string_view::npos ? "" : body.substr(semi + 1);
                    if (!address.empty()) {
                        link = std::string(address);
                        linkFrom = out.size();
                    } else if (!link.empty()) {
                        if (out.find(link, linkFrom) == std::string::npos) out += " (" + link + ")";
                        link.clear();
                    }
                }
                i = next;
                continue;
            }
            // Character set choice takes one more byte; anything else is a two-byte code.
            i += (kind == '(' || kind == ')' || kind == '*' || kind == '+') ? 3 : 2;
            continue;
        }
        if (c == kEsc) break;
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') {
            ++i;
            continue;
        }
        out += c == '\t' ? ' ' : c;
        ++i;
    }
    if (!link.empty() && out.find(link, linkFrom) == std::string::npos) out += " (" + link + ")";
    return cleanLine(out);  // and broken UTF-8 repaired
}

void AgentOutput::endLine(std::vector<std::string>& out) {
    std::string line(trimSpace(stripTerminalCodes(pending_)));
    pending_.clear();
    if (line.empty()) return;
    if (line.size() > kMaxLine) line = cleanLine(std::string_view(line).substr(0, kMaxLine));
    out.push_back(std::move(line));
}

std::vector<std::string> AgentOutput::feed(std::string_view bytes) {
    std::vector<std::string> out;
    for (char c : bytes) {
        if (c == '\n' || c == '\r') {
            endLine(out);
            continue;
        }
        // A line that never ends is cut rather than kept growing.
        if (pending_.size() < 16 * kMaxLine) pending_ += c;
    }
    return out;
}

std::vector<std::string> AgentOutput::finish() {
    std::vector<std::string> out;
    endLine(out);
    return out;
}

}  // namespace bv
