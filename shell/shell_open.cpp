/*
 * Starts outside programs without waiting for them. shellOpen hands a target to the desktop's
 * default opener, or to the program named by the Opener setting. openInEditor tries the $VISUAL
 * command, then the $EDITOR command when there is a terminal, and falls back to shellOpen. Each
 * failure becomes an Error whose message names the target, so the user can open it by hand, with
 * the platform's reason attached as its cause.
 */
#include "shell/shell_open.h"

#include <fmt/format.h>

#include "core/paths.h"
#include "core/settings.h"
#include "core/text.h"

namespace bv {

namespace {

Error openFailed(const std::string& target, const platform::OsError& why) {
    // A missing desktop gets its own wording; every other OS error shares the general one.
    std::string text = why.kind == platform::OsErrorKind::noDesktop
                           ? fmt::format("화면을 띄울 데스크톱이 없어 열 수 없습니다. 직접 열어 주세요: {}", target)
                           : fmt::format("열지 못했습니다. 직접 열어 주세요: {}", target);
    return Error(std::move(text)).causedBy(Error(why.what));
}

// The editor a variable names ("code --wait" is a program and its options),
// started on the file.
std::optional<Status> startEditor(const platform::Environment& env, const char* variable,
                                  const std::filesystem::path& path, platform::ChildTerminal terminal) {
    const auto value = platform::findVariable(env, variable);
    if (!value) return std::nullopt;
    // splitArgs turns "code --wait" into a program and its options. A variable that is unset,
    // empty or has a blank first word gives nullopt, so the next choice is tried.
    auto words = splitArgs(*value);
    if (words.empty() || words.front().empty()) return std::nullopt;
    platform::SpawnOptions options;
    options.program = toPath(words.front());
    options.args.assign(words.begin() + 1, words.end());
    options.environment = env;
    // The file goes last, after the variable's own options.
    options.args.push_back(pathText(path));
    // A named editor that fails to start is reported rather than skipped, because a Status is
    // returned and openInEditor stops there.
    if (auto started = platform::startDetached(options, terminal); !started)
        return fail(Error(fmt::format("편집기({})를 시작하지 못했습니다. 파일을 직접 열어 주세요: {}", words.front(),
                                      pathText(path)))
                        .causedBy(Error(started.error().what)));
    return Status{};
}

}  // namespace

Status shellOpen(const std::string& target) {
    // An empty Opener setting means the desktop default; otherwise the named program gets the
    // target as its only argument.
    const std::string opener = setting(Setting::Opener);
    platform::SpawnOptions options;
    options.program = toPath(opener);
    options.args = {target};
    auto opened = opener.empty() ? platform::openWithDesktop(target) : platform::startDetached(options);
    if (!opened) return fail(openFailed(target, opened.error()));
    return {};
}

Status openInEditor(const std::filesystem::path& path, const platform::Environment& env, bool terminal) {
    // Our terminal goes along when we have one: $VISUAL may be a terminal
    // editor too. $EDITOR usually is one, of no use without a terminal.
    const auto withTerminal = terminal ? platform::ChildTerminal::ours : platform::ChildTerminal::none;
    if (auto visual = startEditor(env, "VISUAL", path, withTerminal)) return *visual;
    // $EDITOR is consulted only with a terminal; without one the file goes straight to shellOpen.
    if (terminal)
        if (auto editor = startEditor(env, "EDITOR", path, withTerminal)) return *editor;
    return shellOpen(pathText(path));
}

Status openInEditor(const std::filesystem::path& path) {
    return openInEditor(path, platform::currentEnvironment(), platform::hasTerminal());
}

}  // namespace bv
