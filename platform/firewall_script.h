// The PowerShell side of the Windows firewall: the scripts that read and
// change the inbound rules of the server programs, and reading their answer.
// Pure text functions, so they are checked on every system.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/firewall.h"

namespace bv::platform::fw {

// A PowerShell word in single quotes (a quote inside is doubled).
std::string powershellQuote(std::string_view text);

// The rule name of a program path from the SHA-1 digest of its lower-cased
// form: "누리솔 서버 매니저 Bedrock 1a2b3c4d" or "… Java …".
std::string firewallRuleName(std::string_view lowerCasePath, const std::array<std::uint8_t, 20>& sha1);

// Prints "on=<enabled profiles>", then "<allow>,<block>" rule counts per program.
std::string firewallStateScript(const std::vector<std::string>& programs);
FirewallState parseFirewallStateOutput(std::string_view output);

struct ProgramRule {
    std::string program;
    std::string ruleName;
};
// Removes each program's inbound block rules and its earlier rule of ours,
// then adds an allow rule for it.
std::string firewallAllowScript(const std::vector<ProgramRule>& rules);

// PowerShell's -EncodedCommand form of a script: UTF-16LE, then Base64.
std::string encodedCommand(std::string_view script);

}  // namespace bv::platform::fw
