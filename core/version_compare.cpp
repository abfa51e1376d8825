/*
 * Turns version strings into lists of leading integers and compares those lists lexicographically;
 * cmpVer parses both sides on each call and keeps no state.
 */
#include "core/version_compare.h"

#include <algorithm>
#include <charconv>

namespace bv {

namespace {

bool isSeparator(char c) { return c == '+' || c == '-' || c == '.' || c == '_'; }

bool allDigits(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<int> verParts(std::string_view text) {
    std::vector<int> parts;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isSeparator(text[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && !isSeparator(text[end])) ++end;
        const std::string_view field = text.substr(i, end - i);
        // A field with any non-digit ends the list, so "1.20.1-pre1" gives [1, 20, 1] and a
        // leading letter gives [].
        if (!allDigits(field)) break;
        // A digit run too long for an int is out of range, not a number.
        int value = 0;
        auto [ptr, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
        // from_chars fails on a run too large for int, so "1.99999999999" gives [1].
        if (ec != std::errc{} || ptr != field.data() + field.size()) break;
        parts.push_back(value);
        i = end;
    }
    return parts;
}

int cmpVer(std::string_view a, std::string_view b) {
    const std::vector<int> pa = verParts(a);
    const std::vector<int> pb = verParts(b);
    // Elements are compared in order, and a list that is a prefix of the other is lower, so [1,
    // 21] < [1, 21, 0].
    const auto order = std::lexicographical_compare_three_way(pa.begin(), pa.end(), pb.begin(), pb.end());
    if (order < 0) return -1;
    if (order > 0) return 1;
    return 0;
}

}  // namespace bv
