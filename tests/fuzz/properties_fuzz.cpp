// Fuzz harness for the server.properties readers and writer.
//
// Every input is read as a Java-form and as a plain file, saved and read
// again; the pairs must survive the round trip wherever the format can carry
// them. The escape functions must invert each other on any valid UTF-8 text.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/properties.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

namespace fs = std::filesystem;
using Pairs = std::vector<std::pair<std::string, std::string>>;
using bv::fuzz::check;
using bv::fuzz::isValidUtf8;
using bv::fuzz::workFolder;

Pairs entries(const bv::Properties& props) {
    Pairs out;
    for (const bv::propLine& line : props.lines)
        if (line.isKV) out.emplace_back(line.key, line.value);
    return out;
}

std::size_t comments(const bv::Properties& props) { return props.lines.size() - entries(props).size(); }

bool isAscii(std::string_view s) {
    for (const char c : s)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bv::Properties saveAndReread(const bv::Properties& props, bool plain) {
    const fs::path path = workFolder() / "saved.properties";
    check(props.Save(path).has_value(), "save failed");
    auto back = plain ? bv::readPlainProperties(path) : bv::readProperties(path);
    check(back.has_value(), "saved file cannot be read");
    return *back;
}

// Java form: a key that starts with a form feed is written with it as it is,
// and the reader takes it for leading white space (the key loses it, or the
// line even turns into a comment). Text that is not valid UTF-8 comes back
// with U+FFFD. Everything else must survive.
bool keysKeepTheirStart(const Pairs& pairs) {
    for (const auto& [key, value] : pairs)
        if (key.starts_with('\f')) return false;
    return true;
}

bool allValidUtf8(const Pairs& pairs) {
    for (const auto& [key, value] : pairs)
        if (!isValidUtf8(key) || !isValidUtf8(value)) return false;
    return true;
}

void checkJava(const fs::path& input) {
    auto first = bv::readProperties(input);
    check(first.has_value(), "java reader failed on a readable file");
    const Pairs pairs = entries(*first);
    const bool header = first->lines.empty() || first->lines.front().isKV;
    const bv::Properties second = saveAndReread(*first, false);
    if (!keysKeepTheirStart(pairs)) return;
    check(comments(second) == comments(*first) + (header ? 1 : 0), "java round trip changed the comments");
    if (allValidUtf8(pairs)) check(entries(second) == pairs, "java round trip changed the pairs");
    else check(entries(second).size() == pairs.size(), "java round trip changed the number of entries");
}

// Plain form: values lose CR. A key that starts with a byte-order mark on the
// first line loses the mark (and may turn into a comment).
void checkPlain(const fs::path& input) {
    auto first = bv::readPlainProperties(input);
    check(first.has_value(), "plain reader failed on a readable file");
    check(first->plain, "plain reader did not mark the form");
    Pairs want = entries(*first);
    for (auto& [key, value] : want) std::erase(value, '\r');
    const bv::Properties second = saveAndReread(*first, true);
    const auto& lines = first->lines;
    if (!lines.empty() && lines.front().isKV && lines.front().key.starts_with("\xEF\xBB\xBF")) return;
    check(comments(second) == comments(*first), "plain round trip changed the comments");
    check(entries(second) == want, "plain round trip changed the pairs");
}

void checkEscapes(std::string_view text) {
    for (const bool isKey : {true, false}) {
        const std::string escaped = bv::escapeProp(text, isKey);
        check(isAscii(escaped), "escaped text is not ASCII");
        const std::string back = bv::unescapeProp(escaped);
        if (isValidUtf8(text)) check(back == text, "unescape does not invert escape");
    }
    // Written as an entry line, the text must split back into the same pair.
    const std::string line = bv::escapeProp(text, true) + "=" + bv::escapeProp(text, false);
    const auto [key, value] = bv::splitProp(line);
    check(bv::unescapeProp(key) == bv::unescapeProp(bv::escapeProp(text, true)), "key does not split back");
    check(bv::unescapeProp(value) == bv::unescapeProp(bv::escapeProp(text, false)), "value does not split back");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const fs::path input = workFolder() / "input.properties";
    bv::fuzz::writeBytes(input, bytes);
    checkJava(input);
    checkPlain(input);
    checkEscapes(bytes);
    return 0;
}
