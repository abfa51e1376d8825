// The built-in Korean -> English table of game, mod and plugin terms that
// turns Korean search text into a query Modrinth understands.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace bv {

// The English search term of a Korean term (one word, or several joined by
// single spaces), exactly as written; nothing when the table lacks it.
std::optional<std::string_view> koreanDictionaryEntry(std::string_view korean);

// How many terms the table holds.
size_t koreanDictionarySize();

}  // namespace bv
