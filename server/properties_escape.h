// The escape syntax of Java properties files: splitting an entry line into
// key and value, reading escapes and writing them.
#pragma once

#include <string>
#include <string_view>
#include <utility>

namespace bv {

// Splits an entry line (leading white space already removed) into its key and
// value, both still escaped. The key ends at the first unescaped blank, tab,
// `:` or `=`; blanks and tabs around one `:` or `=` separate it from the value.
std::pair<std::string, std::string> splitProp(std::string_view line);

// Resolves \t \n \r \f, \uXXXX (surrogate pairs combined, a lone surrogate
// becomes U+FFFD) and `\c` for any other c. When escapes were resolved, bytes
// that do not form valid UTF-8 are dropped from the result.
std::string unescapeProp(std::string_view text);

// The text as it is written into a Java properties file: ASCII only, with
// lowercase \uXXXX escapes, and separators escaped where `isKey`.
std::string escapeProp(std::string_view text, bool isKey);

}  // namespace bv
