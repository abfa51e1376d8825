/*
 * Tests for shellOpen and openInEditor, which hand a folder, address or file to an outside
 * program. ScopedVariable sets or clears one environment variable for a test's scope and puts back
 * its earlier state afterwards. BV_OPENER points at a recording opener, whose log wraps each
 * argument it received in angle brackets, so a test can tell one argument from several. The
 * failure tests check the Korean messages for each way of not opening.
 */
#include "shell/shell_open.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

#include "tests/fakes/recording_opener.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using platform::Environment;

// Keeps only the pointer to the name, so the name must outlive the object; every use here passes a
// string literal.
class ScopedVariable {
public:
    ScopedVariable(const char* name, std::optional<std::string> value) : name_(name) {
        // Copied into a string because a later setenv may overwrite the memory getenv returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            ::setenv(name, value->c_str(), 1);
        else
            ::unsetenv(name);
    }
    // A variable that was absent before is unset again rather than left empty.
    ~ScopedVariable() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

TEST(ShellOpen, HandsTheTargetToTheOpenerAsOneArgument) {
    test::RecordingOpener opener;
    ScopedVariable setting("BV_OPENER", opener.program().string());
    const std::string folder = "/tmp/서버 폴더/with space";
    ASSERT_TRUE(shellOpen(folder));
    // The opener runs detached: one call at a time keeps the log in order.
    ASSERT_EQ(opener.waitCalls(1).size(), 1u);
    ASSERT_TRUE(shellOpen("https://127.0.0.1:1/?a=1&b=2"));
    // The folder with a space and Korean, and the address with '&', each arrive as a single
    // bracketed argument.
    EXPECT_EQ(opener.waitCalls(2), (std::vector<std::string>{"<" + folder + ">", "<https://127.0.0.1:1/?a=1&b=2>"}));
}

TEST(ShellOpen, FailsInKoreanWithoutADesktopOrWithABrokenOpener) {
    ScopedVariable display("DISPLAY", std::nullopt);
    ScopedVariable wayland("WAYLAND_DISPLAY", std::nullopt);
    {
        // The inner scope clears BV_OPENER only for the no-desktop check; with a broken opener
        // set, the message changes even though DISPLAY is still unset.
        ScopedVariable setting("BV_OPENER", std::nullopt);
        auto opened = shellOpen("/tmp");
        ASSERT_FALSE(opened);
        EXPECT_EQ(opened.error().message(), "화면을 띄울 데스크톱이 없어 열 수 없습니다. 직접 열어 주세요: /tmp");
    }
    ScopedVariable setting("BV_OPENER", "/nonexistent/opener");
    auto opened = shellOpen("/tmp");
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message(), "열지 못했습니다. 직접 열어 주세요: /tmp");
}

TEST(OpenInEditor, VisualThenEditorInATerminalThenTheOpener) {
    test::RecordingOpener visual, editor, opener;
    ScopedVariable setting("BV_OPENER", opener.program().string());
    const fs::path file = "/tmp/a b/config.yml";
    const std::string visualLine = visual.program().string() + " --wait";
    struct Case {
        Environment env;
        bool terminal;
        const test::RecordingOpener* expected;
        std::string call;
    };
    // VISUAL wins whether or not there is a terminal, and its value is split into the program and
    // the argument "--wait". Blank values count as unset.
    const Case cases[] = {
        {{"VISUAL=" + visualLine, "EDITOR=" + editor.program().string()}, false, &visual, "<--wait><" + file.string() + ">"},
        {{"VISUAL=" + visualLine, "EDITOR=" + editor.program().string()}, true, &visual, "<--wait><" + file.string() + ">"},
        {{"EDITOR=" + editor.program().string()}, true, &editor, "<" + file.string() + ">"},
        // no terminal: a terminal editor would have nowhere to show itself
        {{"EDITOR=" + editor.program().string()}, false, &opener, "<" + file.string() + ">"},
        {{"VISUAL=", "EDITOR=  "}, true, &opener, "<" + file.string() + ">"},
    };
    size_t visualCalls = 0, editorCalls = 0, openerCalls = 0;
    for (const auto& c : cases) {
        ASSERT_TRUE(openInEditor(file, c.env, c.terminal));
        // Each recorder's log grows across cases, so the case waits for that recorder's running
        // total and checks only its newest call.
        size_t& count = c.expected == &visual ? visualCalls : c.expected == &editor ? editorCalls : openerCalls;
        ++count;
        const auto calls = c.expected->waitCalls(count);
        ASSERT_EQ(calls.size(), count) << c.env.front();
        EXPECT_EQ(calls.back(), c.call);
    }
    // No recorder got a call its cases did not expect.
    EXPECT_EQ(visual.calls().size(), visualCalls);
    EXPECT_EQ(editor.calls().size(), editorCalls);
    EXPECT_EQ(opener.calls().size(), openerCalls);
}

TEST(OpenInEditor, AnEditorThatCannotStartSaysSoInKorean) {
    auto opened = openInEditor("/tmp/x.yml", {"VISUAL=/nonexistent/editor -w"}, false);
    ASSERT_FALSE(opened);
    // Only the program part of VISUAL, without "-w", is named in the message.
    EXPECT_EQ(opened.error().message(), "편집기(/nonexistent/editor)를 시작하지 못했습니다. 파일을 직접 열어 주세요: /tmp/x.yml");
}

}  // namespace
}  // namespace bv
