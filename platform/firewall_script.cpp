/*
 * Builds the PowerShell scripts that read and change the Windows inbound rules of server programs,
 * and parses what the reading script prints. Scripts go through encodedCommand, which turns the
 * UTF-8 text into UTF-16LE and Base64 for -EncodedCommand, so quotes and non-ASCII rule names pass
 * the command line intact. firewallRuleName gives the display name that firewallAllowScript
 * removes and recreates for each program.
 */
#include "platform/firewall_script.h"

#include <cstdio>

namespace bv::platform::fw {
namespace {

constexpr const char* kRuleNamePrefix = "누리솔 서버 매니저";

// UTF-16 units of UTF-8 text; a broken sequence becomes U+FFFD.
std::u16string utf16(std::string_view text) {
    std::u16string out;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        int extra = -1;
        char32_t c = 0;
        // The lead byte gives the count of continuation bytes: under 0x80 none, 110xxxxx one,
        // 1110xxxx two, 11110xxx three; any other lead leaves extra at -1.
        if (b < 0x80) extra = 0, c = b;
        else if ((b >> 5) == 6) extra = 1, c = b & 0x1F;
        else if ((b >> 4) == 14) extra = 2, c = b & 0x0F;
        else if ((b >> 3) == 30) extra = 3, c = b & 0x07;
        // The sequence must fit in the text and each following byte must be 10xxxxxx; otherwise
        // one U+FFFD is written and only the lead byte is skipped. Example: C3 A9 gives 0x03, then
        // 0xE9.
        bool ok = extra >= 0 && i + extra < text.size();
        for (int k = 1; ok && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            ok = (next >> 6) == 2;
            c = (c << 6) | (next & 0x3F);
        }
        if (!ok) {
            out.push_back(u'\uFFFD');
            ++i;
            continue;
        }
        i += extra + 1;
        if (c >= 0x10000) {
            // Above U+FFFF a surrogate pair is written: U+1F600 minus 0x10000 is 0xF600, giving
            // 0xD83D and 0xDE00.
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
    return out;
}

std::string base64(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        // Three bytes become four characters and a short last group is padded with "=": "Ma" is
        // 0x4D6100, indices 19, 22 and 4, so "TWE=".
        std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) n |= static_cast<unsigned char>(bytes[i + 2]);
        out += kAlphabet[(n >> 18) & 63];
        out += kAlphabet[(n >> 12) & 63];
        out += i + 1 < bytes.size() ? kAlphabet[(n >> 6) & 63] : '=';
        out += i + 2 < bytes.size() ? kAlphabet[n & 63] : '=';
    }
    return out;
}

std::vector<std::string_view> fields(std::string_view text) {
    std::vector<std::string_view> out;
    std::size_t i = 0;
    // Only space, tab, CR and LF separate fields, so CRLF line ends in PowerShell output fall
    // away.
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (i < text.size()) {
        while (i < text.size() && blank(text[i])) ++i;
        const std::size_t start = i;
        while (i < text.size() && !blank(text[i])) ++i;
        if (i > start) out.push_back(text.substr(start, i - start));
    }
    return out;
}

}  // namespace

std::string powershellQuote(std::string_view text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
    return out + "'";
}

std::string firewallRuleName(std::string_view lowerCasePath, const std::array<std::uint8_t, 20>& sha1) {
    // The path comes in lower-cased, so "bedrock_server" is matched without case folding; any
    // other path is labelled Java.
    const bool bedrock = lowerCasePath.find("bedrock_server") != std::string_view::npos;
    char hex[9];
    // The first four digest bytes as eight lowercase hex digits; hex holds these plus the
    // terminating NUL.
    std::snprintf(hex, sizeof hex, "%02x%02x%02x%02x", sha1[0], sha1[1], sha1[2], sha1[3]);
    return std::string(kRuleNamePrefix) + (bedrock ? " Bedrock " : " Java ") + hex;
}

std::string firewallStateScript(const std::vector<std::string>& programs) {
    // Errors are silenced so only printed lines reach the parser; $on counts enabled profiles, and
    // each program adds one "allow,block" count of its enabled inbound rules.
    std::string script =
        "$ErrorActionPreference='SilentlyContinue';$on=@(Get-NetFirewallProfile|Where-Object {$_.Enabled -eq "
        "'True'}).Count;$out=@();";
    for (const auto& program : programs) {
        script += "$r=@(Get-NetFirewallApplicationFilter -Program " + powershellQuote(program) +
                  "|Get-NetFirewallRule|Where-Object {$_.Enabled -eq 'True' -and $_.Direction -eq 'Inbound'});";
        script +=
            "$out+=\"$(@($r|Where-Object {$_.Action -eq 'Allow'}).Count),$(@($r|Where-Object {$_.Action -eq "
            "'Block'}).Count)\";";
    }
    return script + "Write-Output \"on=$on\";$out|ForEach-Object {Write-Output $_}";
}

FirewallState parseFirewallStateOutput(std::string_view output) {
    const auto all = fields(output);
    if (all.empty() || !all[0].starts_with("on=")) return FirewallState::unknown;
    // No enabled profile means nothing is in the way, whatever the rules.
    if (all[0].substr(3) == "0") return FirewallState::ok;
    bool missing = false;
    for (std::size_t i = 1; i < all.size(); ++i) {
        const auto comma = all[i].find(',');
        const auto allow = all[i].substr(0, comma);
        const auto block = comma == std::string_view::npos ? std::string_view() : all[i].substr(comma + 1);
        // Any program with a block rule gives blocked at once; one with no allow rule gives
        // missing: "on=3", "1,0", "0,0" is missing.
        if (!block.empty() && block != "0") return FirewallState::blocked;
        if (allow == "0") missing = true;
    }
    return missing ? FirewallState::missing : FirewallState::ok;
}

std::string firewallAllowScript(const std::vector<ProgramRule>& rules) {
    std::string script = "$ErrorActionPreference='SilentlyContinue';";
    for (const auto& rule : rules) {
        const std::string program = powershellQuote(rule.program), name = powershellQuote(rule.ruleName);
        script += "Get-NetFirewallApplicationFilter -Program " + program +
                  "|Get-NetFirewallRule|Where-Object {$_.Action -eq 'Block' -and $_.Direction -eq "
                  "'Inbound'}|Remove-NetFirewallRule;";
        script += "Remove-NetFirewallRule -DisplayName " + name + ";";
        script += "New-NetFirewallRule -DisplayName " + name + " -Direction Inbound -Action Allow -Program " + program +
                  " -Profile Any|Out-Null;";
    }
    return script;
}

std::string encodedCommand(std::string_view script) {
    std::string bytes;
    for (const char16_t unit : utf16(script)) {
        // Low byte first, as UTF-16LE needs.
        bytes += static_cast<char>(unit & 0xFF);
        bytes += static_cast<char>(unit >> 8);
    }
    return base64(bytes);
}

}  // namespace bv::platform::fw
