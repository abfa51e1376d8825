/*
 * Windows side of firewall.h: it works on programs rather than ports and ignores FirewallTools.
 * firewallState runs a PowerShell script through runTool and parses its counts; firewallAllow
 * starts PowerShell with the runas verb so Windows shows its elevation prompt, then only waits for
 * the process without reading its result. Rule names come from a SHA-1 of the lower-cased program
 * path, so a later allow finds the same name again.
 */
#ifdef _WIN32

#include "platform/win_util.h"  // first: Winsock before windows.h
#include <bcrypt.h>
#include <shellapi.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "platform/firewall.h"
#include "platform/firewall_script.h"
#include "platform/tool_run.h"

namespace bv::platform {
namespace {

using Clock = std::chrono::steady_clock;

// The flags firewallState passes through runTool, here as one parameter string for
// ShellExecuteExW.
const wchar_t* const kPowerShellFlags = L"-NoProfile -NonInteractive -ExecutionPolicy Bypass -EncodedCommand ";

// Windows rules name programs, so each program is looked at once.
std::vector<std::filesystem::path> programsOf(const std::vector<FirewallTarget>& targets) {
    std::vector<std::filesystem::path> out;
    for (const auto& t : targets)
        if (!t.program.empty() && std::ranges::find(out, t.program) == out.end()) out.push_back(t.program);
    return out;
}

std::filesystem::path powershell() {
    wchar_t system[MAX_PATH];
    const UINT n = GetSystemDirectoryW(system, MAX_PATH);
    // Zero means the call failed and MAX_PATH or more means the buffer was too small; either way
    // the bare name is used.
    if (n == 0 || n >= MAX_PATH) return "powershell.exe";
    return std::filesystem::path(system) / L"WindowsPowerShell" / L"v1.0" / L"powershell.exe";
}

std::array<std::uint8_t, 20> sha1(const std::string& bytes) {
    std::array<std::uint8_t, 20> digest{};
    BCRYPT_ALG_HANDLE algorithm = nullptr;
    if (BCryptOpenAlgorithmProvider(&algorithm, BCRYPT_SHA1_ALGORITHM, nullptr, 0) != 0) return digest;
    // One-shot hash of the bytes into the 20-byte digest; the provider handle is closed
    // afterwards.
    BCryptHash(algorithm, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
               static_cast<ULONG>(bytes.size()), digest.data(), static_cast<ULONG>(digest.size()));
    BCryptCloseAlgorithmProvider(algorithm, 0);
    return digest;
}

// The rule name of a program: the same for every letter case of its path.
std::string ruleNameOf(const std::filesystem::path& program) {
    std::wstring lower = program.wstring();
    // Lower-casing first gives C:\Srv\bedrock_server.exe and c:\srv\BEDROCK_SERVER.exe the same
    // digest and rule name.
    CharLowerBuffW(lower.data(), static_cast<DWORD>(lower.size()));
    const std::string text = win::narrow(lower);
    return fw::firewallRuleName(text, sha1(text));
}

}  // namespace

FirewallState firewallState(const std::vector<FirewallTarget>& targets, const FirewallTools&,
                            std::chrono::milliseconds limit) {
    const auto programs = programsOf(targets);
    if (programs.empty()) return FirewallState::unknown;
    std::vector<std::string> texts;
    for (const auto& p : programs) texts.push_back(win::narrow(p.wstring()));
    const ToolRun run = runTool(powershell(),
                                {"-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand",
                                 fw::encodedCommand(fw::firewallStateScript(texts))},
                                Clock::now() + limit);
    // A timeout, a missing PowerShell or any other unfinished run gives unknown.
    if (run.kind != ToolRun::Kind::done) return FirewallState::unknown;
    return fw::parseFirewallStateOutput(run.output);
}

std::expected<void, AllowFailure> firewallAllow(const std::vector<FirewallTarget>& targets, const FirewallTools&,
                                                std::chrono::milliseconds wait) {
    const auto programs = programsOf(targets);
    if (programs.empty()) return {};
    std::vector<fw::ProgramRule> rules;
    for (const auto& p : programs) rules.push_back({win::narrow(p.wstring()), ruleNameOf(p)});
    const std::wstring parameters = kPowerShellFlags + win::widen(fw::encodedCommand(fw::firewallAllowScript(rules)));
    const std::wstring program = powershell().wstring();

    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS hands back the process handle to wait on; NOASYNC makes ShellExecuteExW
    // finish its work before returning.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    // The runas verb asks Windows to start PowerShell elevated, which shows the administrator
    // prompt.
    info.lpVerb = L"runas";
    info.lpFile = program.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    using Kind = AllowFailure::Kind;
    if (!ShellExecuteExW(&info)) {
        const DWORD error = GetLastError();
        // Declining the elevation prompt fails the call with ERROR_CANCELLED; this side never
        // reports refused.
        if (error == ERROR_CANCELLED) return std::unexpected(AllowFailure{Kind::cancelled, "prompt dismissed"});
        return std::unexpected(AllowFailure{Kind::failed, win::errorText(error)});
    }
    // Without a process handle there is nothing to wait for, so success is returned.
    if (!info.hProcess) return {};
    const DWORD waited = WaitForSingleObject(info.hProcess, static_cast<DWORD>(wait.count()));
    CloseHandle(info.hProcess);
    // The script's own outcome is read back through firewallState.
    if (waited == WAIT_TIMEOUT)
        return std::unexpected(AllowFailure{Kind::timedOut, "PowerShell did not finish in time"});
    return {};
}

}  // namespace bv::platform

#endif  // _WIN32
