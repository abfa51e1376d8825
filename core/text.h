// Small text helpers shared across the program: command lines, lines of a
// child process's console output and byte sizes for people.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Splits a command line at blanks, tabs, CR and LF. A "..." or '...' quote
// keeps blanks and the other quote character; the quotes themselves are
// dropped, `""` is one empty argument, an unclosed quote runs to the end and
// a backslash is an ordinary character (Windows paths). Bytes that are not
// valid UTF-8 come out as U+FFFD, one per byte.
std::vector<std::string> splitArgs(std::string_view text);

// One line of a server's console output made fit for the page and the log:
// trailing CR/LF removed, terminal control and title sequences and the
// game's colour codes (§ with 0-9, a-f, k-o, r, x; lower case only) removed,
// and every run of bytes that is not valid UTF-8 replaced by one U+FFFD.
std::string cleanLine(std::string_view line);

// The text without white space (blank, tab, CR, LF, VT, FF) at either end.
std::string_view trimSpace(std::string_view text);
// ASCII letters lowered; other bytes (Korean, for one) kept.
std::string lowerAscii(std::string_view text);
std::string upperAscii(std::string_view text);

// "512 B", "2 KB", "1.5 MB", "3.2 GB" (binary units; negatives as bytes).
std::string humanSize(std::int64_t bytes);

// Without the game's § codes (a § and the character after it; a § at the
// very end stays), line feeds as blanks, trimmed.
std::string stripFormatting(std::string_view text);

}  // namespace bv
