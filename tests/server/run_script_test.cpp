// Launch arguments from run scripts, and picking the server jar of a folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/run_script.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using Args = std::vector<std::string>;

// One parsed script: its file name, its text, and the launch arguments expected. An empty `want`
// means `parseRunScript` must fail.
struct ScriptCase {
    const char* what;
    const char* script;  // file name
    std::string text;
    Args want;  // empty: no launch found
};

class RunScript : public ::testing::TestWithParam<ScriptCase> {};

// Each case writes a single script into a fresh folder, so only that file can be found. A failure
// must carry the fixed "no run script" message.
TEST_P(RunScript, Parses) {
    const auto& c = GetParam();
    test::TempDir dir;
    test::writeFile(dir / c.script, c.text);
    auto launch = parseRunScript(dir.path());
    if (c.want.empty()) {
        ASSERT_FALSE(launch) << c.what;
        EXPECT_EQ(launch.error().message(), "실행 스크립트 없음");
    } else {
        // The error message is only streamed when the assertion fails, that is, when no launch was
        // parsed.
        ASSERT_TRUE(launch) << c.what << ": " << launch.error().message();
        EXPECT_EQ(*launch, c.want) << c.what;
    }
}

// Uses CRLF endings and three comment forms (REM, @REM, ::), none of which may yield a launch.
// From the java line, the java word, @user_jvm_args.txt, %* and nogui are all dropped, and
// win_args.txt is rewritten to unix_args.txt.
const std::string kForgeBat =
    "@echo off\r\n"
    "REM Forge requires a configured set of both JVM and program arguments.\r\n"
    "@REM java -Xmx1G -jar comment.jar\r\n"
    ":: java -jar also-comment.jar\r\n"
    "java @user_jvm_args.txt @libraries/net/minecraftforge/forge/1.20.1-47.2.0/win_args.txt %* nogui\r\n"
    "pause\r\n";
// The same launch in shell form, with # comments and "$@". Both scripts must produce `kForgeArgs`.
const std::string kForgeSh =
    "#!/usr/bin/env sh\n"
    "# Add custom JVM arguments to the user_jvm_args.txt\n"
    "java @user_jvm_args.txt @libraries/net/minecraftforge/forge/1.20.1-47.2.0/unix_args.txt \"$@\"\n";
// A single argument: the @user_jvm_args.txt file is never part of the expected launch.
const Args kForgeArgs = {"@libraries/net/minecraftforge/forge/1.20.1-47.2.0/unix_args.txt"};

// Names are case indices, so the `what` text identifies a failing case. Example: the quoted
// JAVA.EXE line loses its java path, keeps "my server.jar" as one unquoted argument, and drops
// --NOGUI despite its case.
INSTANTIATE_TEST_SUITE_P(
    Cases, RunScript,
    ::testing::Values(
        ScriptCase{"forge batch file, comments skipped, win_args becomes unix_args", "run.bat", kForgeBat, kForgeArgs},
        ScriptCase{"forge shell script", "run.sh", kForgeSh, kForgeArgs},
        ScriptCase{"quoted java path with spaces and a quoted jar", "run.bat",
                   "\"C:\\Program Files\\Java\\bin\\JAVA.EXE\" -Xmx4G -jar \"my server.jar\" --NOGUI\n",
                   {"-Xmx4G", "-jar", "my server.jar"}},
        ScriptCase{"absolute java path, single quotes", "run.sh",
                   "  exec /usr/lib/jvm/bin/java '-Dname=a b' -jar server.jar nogui  \n",
                   {"-Dname=a b", "-jar", "server.jar"}},
        ScriptCase{"%JAVA% variable", "run.bat", "\"%JAVA%\" -jar paper.jar\n", {"-jar", "paper.jar"}},
        ScriptCase{"${JAVA} variable", "run.sh", "\"${JAVA}\" -jar paper.jar \"$@\"\n", {"-jar", "paper.jar"}},
        ScriptCase{"java check line skipped", "run.sh",
                   "java -version --onlyCheckJava\njava -jar neoforge.jar\n", {"-jar", "neoforge.jar"}},
        ScriptCase{"a java line with nothing left is skipped", "run.sh",
                   "java @user_jvm_args.txt \"$@\"\njava -jar second.jar\n", {"-jar", "second.jar"}},
        ScriptCase{"javaw is not java", "run.bat", "javaw -jar server.jar\n", {}},
        ScriptCase{"only comments", "run.bat", "@REM java -jar server.jar\nrem java -jar x.jar\n", {}},
        ScriptCase{"every win_args in one argument becomes unix_args", "run.bat",
                   "java -Dargs=a/win_args.txt;b/win_args.txt -jar x.jar\n",
                   {"-Dargs=a/unix_args.txt;b/unix_args.txt", "-jar", "x.jar"}},
        ScriptCase{"unclosed quote runs to the end", "run.sh", "java -jar \"odd name.jar\n",
                   {"-jar", "odd name.jar"}}),
    [](const auto& info) { return std::to_string(info.index); });

// When both scripts exist, run.sh is read first. Once run.sh has no java line, the same folder
// falls through to run.bat.
TEST(RunScriptFiles, ShellScriptComesBeforeBatchFileAndAnUnusableOneFallsThrough) {
    test::TempDir dir;
    test::writeFile(dir / "run.bat", "java -jar from-bat.jar\n");
    test::writeFile(dir / "run.sh", "java -jar from-sh.jar\n");
    EXPECT_EQ(*parseRunScript(dir.path()), (Args{"-jar", "from-sh.jar"}));
    test::writeFile(dir / "run.sh", "#!/bin/sh\necho starting\n");
    EXPECT_EQ(*parseRunScript(dir.path()), (Args{"-jar", "from-bat.jar"}));
}

// A folder holding a jar but no script fails, and so does a folder that does not exist.
TEST(RunScriptFiles, MissingScriptsAndMissingFolderFail) {
    test::TempDir dir;
    test::writeFile(dir / "server.jar", "jar");
    EXPECT_FALSE(parseRunScript(dir.path()));
    EXPECT_FALSE(parseRunScript(dir / "nowhere"));
}

// Jars are written with the given sizes; the expected winner's name, or "".
struct JarCase {
    const char* what;
    // Each pair is a file name and its size; the file is filled with that many 'x' bytes.
    std::vector<std::pair<std::string, std::size_t>> files;
    // The expected file name as written, or "" when no jar may be picked.
    std::string want;
};

class GuessJar : public ::testing::TestWithParam<JarCase> {};

TEST_P(GuessJar, Picks) {
    const auto& c = GetParam();
    test::TempDir dir;
    for (const auto& [name, size] : c.files) test::writeFile(dir / name, std::string(size, 'x'));
    EXPECT_EQ(guessServerJar(dir.path()), c.want) << c.what;
}

// A name word such as server, paper, fabric or spigot outranks size, and more words outrank fewer.
// Without words the largest jar wins, ties go to the alphabetically first name whatever the write
// order, installers and non-.jar files are skipped, and a zero-byte jar without words is never
// picked.
INSTANTIATE_TEST_SUITE_P(
    Cases, GuessJar,
    ::testing::Values(
        JarCase{"a named server jar beats a much bigger plain jar",
                {{"paper-1.20.4.jar", 400}, {"world-backup.jar", 3000}}, "paper-1.20.4.jar"},
        JarCase{"installer jars are never picked", {{"forge-1.20.1-installer.jar", 50}, {"x.jar", 1}}, "x.jar"},
        JarCase{"more words count more", {{"server.jar", 900}, {"fabric-server-launch.jar", 10}},
                "fabric-server-launch.jar"},
        JarCase{"letter case of the name is ignored and kept", {{"Spigot-1.8.JAR", 5}, {"a.jar", 90}}, "Spigot-1.8.JAR"},
        JarCase{"without words the biggest jar wins", {{"a.jar", 10}, {"b.jar", 20}, {"c.zip", 900}}, "b.jar"},
        JarCase{"a tie goes to the first name", {{"b-server.jar", 7}, {"a-server.jar", 7}}, "a-server.jar"},
        JarCase{"an empty jar without a word scores 0 and never wins", {{"empty.jar", 0}}, ""},
        JarCase{"only installers and other files", {{"installer.jar", 10}, {"readme.txt", 10}}, ""}),
    [](const auto& info) { return std::to_string(info.index); });

// A directory named server.jar is not picked, and the jar inside it is not found, so only files
// directly in the folder count. A missing folder yields "".
TEST(GuessJarFolders, FoldersAndMissingFoldersGiveNothing) {
    test::TempDir dir;
    fs::create_directories(dir / "server.jar");
    test::writeFile(dir / "server.jar" / "inner.jar", "x");
    EXPECT_EQ(guessServerJar(dir.path()), "");
    EXPECT_EQ(guessServerJar(dir / "nowhere"), "");
}

}  // namespace
}  // namespace bv
