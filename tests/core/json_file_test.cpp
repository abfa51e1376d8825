/*
 * Tests writeJSONFile and readJSONFile inside a TempDir. Written text has two-space indent,
 * escaped markup and no final newline, and the write replaces the target without leaving a
 * temporary file. Failures name the path and carry a std::error_code when the OS call failed. A
 * platform file fault hook forces a rename failure to show that the old file survives untouched.
 */
#include "core/json_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>

#include "platform/platform.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// Markup characters are escaped as in every JSON the program writes.
TEST(JsonFile, WritesTwoSpaceIndentWithoutFinalNewlineAndNoTempLeft) {
    test::TempDir dir;
    // The Korean file name checks that a non-ASCII path is written and found.
    const auto path = dir / "서버.json";
    ordered_json value = {{"zeta", 1}, {"alpha", {{"name", "한글 <&>"}, {"list", {1, 2}}}}};
    ASSERT_TRUE(writeJSONFile(path, value));
    EXPECT_EQ(test::readFile(path),
              "{\n"
              "  \"zeta\": 1,\n"
              "  \"alpha\": {\n"
              "    \"name\": \"한글 \\u003c\\u0026\\u003e\",\n"
              "    \"list\": [\n"
              "      1,\n"
              "      2\n"
              "    ]\n"
              "  }\n"
              "}");
    // Exactly one entry means only the target remains in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1)
        << "no temporary file is left";
    const auto perms = std::filesystem::status(path).permissions();
#ifdef _WIN32
    // Expected permission bits differ by platform, 0666 on Windows and 0644 elsewhere.
    EXPECT_EQ(perms & std::filesystem::perms::all, static_cast<std::filesystem::perms>(0666));  // no read-only flag
#else
    EXPECT_EQ(perms & std::filesystem::perms::all, static_cast<std::filesystem::perms>(0644));
#endif
}

TEST(JsonFile, ReplacesExistingFileAndRoundTrips) {
    test::TempDir dir;
    const auto path = dir / "config.json";
    // The old content is longer than the new, so any leftover tail would break the read back.
    test::writeFile(path, "old content that is much longer than the new one");
    json value = {{"b", 2}, {"a", "\xFF"}};
    ASSERT_TRUE(writeJSONFile(path, value));

    json back;
    ASSERT_TRUE(readJSONFile(path, back));
    EXPECT_EQ(back["b"], 2);
    EXPECT_EQ(back["a"], "\xEF\xBF\xBD") << "broken UTF-8 is saved as U+FFFD";

    ordered_json ordered;
    ASSERT_TRUE(readJSONFile(path, ordered));
    EXPECT_EQ(ordered.begin().key(), "a") << "a json object is written with sorted keys";
}

TEST(JsonFile, OldFileStaysWhenTheNewOneCannotTakeItsPlace) {
    test::TempDir dir;
    const auto path = dir / "config.json";
    test::writeFile(path, R"({"keep": true})");
    // The hook makes every rename fail with EXDEV and lets other calls through.
    platform::setFileFaultHook([](platform::FileCall call, const std::filesystem::path&) {
        return call == platform::FileCall::rename ? EXDEV : 0;
    });
    auto written = writeJSONFile(path, json{{"keep", false}});
    // The hook is process-wide, so it is cleared before any assertion can leave the test early.
    platform::setFileFaultHook(nullptr);

    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find("파일을 쓸 수 없습니다"), std::string::npos);
    EXPECT_NE(written.error().message().find(path.string()), std::string::npos);
    EXPECT_TRUE(has<std::error_code>(written.error()));
    // The old file is still there byte for byte.
    EXPECT_EQ(test::readFile(path), R"({"keep": true})");
}

TEST(JsonFile, WriteIntoMissingFolderFails) {
    test::TempDir dir;
    auto written = writeJSONFile(dir / "missing" / "x.json", json::object());
    ASSERT_FALSE(written);
    EXPECT_NE(written.error().message().find("파일을 쓸 수 없습니다"), std::string::npos);
}

TEST(JsonFile, ReadFailuresNameTheFileAndKeepTheTarget) {
    test::TempDir dir;
    test::writeFile(dir / "broken.json", R"({"a": 1,)");
    std::filesystem::create_directory(dir / "folder.json");
    struct Case { std::string name; std::string message; bool osError; };
    // A missing file and a folder are OS failures carrying an error_code; malformed JSON is a
    // format failure without one.
    const Case cases[] = {
        {"missing.json", "파일을 읽을 수 없습니다", true},
        {"folder.json", "파일을 읽을 수 없습니다", true},
        {"broken.json", "JSON 형식이 잘못되었습니다", false},
    };
    for (const auto& c : cases) {
        json target = {{"untouched", true}};
        auto read = readJSONFile(dir / c.name, target);
        ASSERT_FALSE(read) << c.name;
        const std::string& message = read.error().message();
        // rfind at position 0 returning 0 is a starts-with check.
        EXPECT_EQ(message.rfind(c.message, 0), 0u) << message;
        EXPECT_NE(message.find(c.name), std::string::npos) << message;
        EXPECT_EQ(has<std::error_code>(read.error()), c.osError) << message;
        // A failed read leaves the caller's target exactly as it was.
        EXPECT_EQ(target, (json{{"untouched", true}}));
    }
}

TEST(JsonFile, MissingFileIsRecognisable) {
    test::TempDir dir;
    json target;
    auto read = readJSONFile(dir / "none.json", target);
    ASSERT_FALSE(read);
    const auto* ec = find<std::error_code>(read.error());
    ASSERT_NE(ec, nullptr);
    // Callers can tell "no such file" apart from other failures through the attached error_code.
    EXPECT_EQ(*ec, std::errc::no_such_file_or_directory);
}

}  // namespace
}  // namespace bv
