// Version numbers as the game and the server projects write them
// ("1.20.4", "1.20.1-pre1", "1.21-rc1"), compared by their numeric prefix.
#pragma once

#include <string_view>
#include <vector>

namespace bv {

// The leading numeric fields of a version: the text is split at "+", "-",
// "." and "_" (runs of them count as one) and fields are taken as integers
// from the left up to the first one that is not a number or does not fit an
// int. "1.21-rc1" gives [1, 21]; "b1.7" gives [].
std::vector<int> verParts(std::string_view text);

// -1, 0 or 1 as `a` is below, equal to or above `b` by verParts. A list that
// is a prefix of the other is the smaller one ("1.21" < "1.21.0").
int cmpVer(std::string_view a, std::string_view b);

}  // namespace bv
