// The tunnel agent's output made readable on the page: terminal colour and
// cursor codes removed, lines split, the claim link kept.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bv {

// Feeds bytes as they arrive; complete lines come out, each without its
// terminal codes and surrounding blanks (empty lines are dropped). A line is
// ended by a line feed or a carriage return (an agent that redraws its line
// in place thus shows each state once).
class AgentOutput {
public:
    static constexpr std::size_t kMaxLine = 500;

    std::vector<std::string> feed(std::string_view bytes);
    // What is left of an unfinished line, when the agent has ended.
    std::vector<std::string> finish();

private:
    void endLine(std::vector<std::string>& out);

    std::string pending_;  // raw bytes of the current line, codes still in
};

// The text of one raw line without terminal codes. A hyperlink whose address
// is not part of its visible text gets the address after it.
std::string stripTerminalCodes(std::string_view line);

}  // namespace bv
