// The one writer every file of ours goes through: what survives a failure at
// each step, the order of the steps, and writers racing on one file.
#include "core/text_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "tests/fakes/temp_dir.h"

namespace bv {
namespace {

namespace fs = std::filesystem;
using platform::FileCall;

std::set<std::string> names(const fs::path& folder) {
    std::set<std::string> out;
    for (const auto& entry : fs::directory_iterator(folder)) out.insert(entry.path().filename().string());
    return out;
}

// Installs a hook for the test's lifetime.
struct FaultHook {
    explicit FaultHook(platform::FileFaultHook hook) { platform::setFileFaultHook(std::move(hook)); }
    ~FaultHook() { platform::setFileFaultHook(nullptr); }
};

TEST(TextFile, AFailureAtAnyStepKeepsTheOldFileAndLeavesNothingBehind) {
    for (const FileCall failing : {FileCall::open, FileCall::write, FileCall::sync, FileCall::rename}) {
        SCOPED_TRACE(static_cast<int>(failing));
        test::TempDir dir;
        const auto path = dir / "manager.json";
        test::writeFile(path, "old");
        Status written;
        {
            FaultHook hook([&](FileCall call, const fs::path&) { return call == failing ? ENOSPC : 0; });
            written = writeFileAtomic(path, "new content");
        }
        ASSERT_FALSE(written);
        EXPECT_NE(written.error().message().find("파일을 쓸 수 없습니다"), std::string::npos) << written.error().message();
        EXPECT_NE(written.error().message().find("남은 디스크 공간"), std::string::npos);
        const auto* ec = find<std::error_code>(written.error());
        ASSERT_NE(ec, nullptr);
        EXPECT_EQ(*ec, std::errc::no_space_on_device);
        EXPECT_EQ(test::readFile(path), "old");
        EXPECT_EQ(names(dir.path()), std::set<std::string>{"manager.json"});
    }
}

// The content is on disk before it takes the old file's name, and the new
// name is on disk before the write counts as done.
TEST(TextFile, FlushesTheFileBeforeTheRenameAndTheFolderAfter) {
    test::TempDir dir;
    const auto path = dir / "server.properties";
    std::mutex mu;
    std::vector<std::pair<FileCall, fs::path>> calls;
    {
        FaultHook hook([&](FileCall call, const fs::path& p) {
            std::lock_guard lock(mu);
            calls.emplace_back(call, p);
            return 0;
        });
        ASSERT_TRUE(writeFileAtomic(path, "motd=x\n", fs::perms(0600)));
    }
    ASSERT_FALSE(calls.empty());
    const fs::path tmp = calls[0].second;
    EXPECT_EQ(tmp.parent_path(), dir.path()) << "the temporary file lives beside the target";
    EXPECT_NE(tmp, path);
    std::vector<std::pair<FileCall, fs::path>> want = {
        {FileCall::open, tmp}, {FileCall::write, tmp}, {FileCall::sync, tmp}, {FileCall::rename, path}};
#ifdef _WIN32
    // The rename itself is written through; Windows has no folder to flush.
    const auto mode = fs::perms(0666);  // Windows keeps only a read-only flag
#else
    want.insert(want.end(), {{FileCall::open, dir.path()}, {FileCall::syncFolder, dir.path()}});
    const auto mode = fs::perms(0600);
#endif
    EXPECT_EQ(calls, want);
    EXPECT_EQ(test::readFile(path), "motd=x\n");
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, mode);
}

// Writers of different lengths racing on one name: the file always ends as
// exactly one of them, never one with the tail of another.
TEST(TextFile, ConcurrentWritersNeverMix) {
    test::TempDir dir;
    const auto path = dir / "manager.json";
    std::vector<std::string> contents;
    for (int i = 0; i < 8; ++i) contents.push_back(std::string(1000 * (8 - i), static_cast<char>('a' + i)));
    std::vector<std::thread> writers;
    std::atomic<int> failures{0};
    for (const auto& text : contents)
        writers.emplace_back([&, text] {
            for (int round = 0; round < 40; ++round)
                if (!writeFileAtomic(path, text)) ++failures;
        });
    for (auto& w : writers) w.join();
    EXPECT_EQ(failures, 0);
    const std::string final = test::readFile(path);
    EXPECT_NE(std::find(contents.begin(), contents.end(), final), contents.end()) << final.size();
    EXPECT_EQ(names(dir.path()), std::set<std::string>{"manager.json"});
}

TEST(TextFile, ReadFailureOfAFileThatExistsIsNotAMissingFile) {
    test::TempDir dir;
    test::writeFile(dir / "a.txt", "x");
    FaultHook hook([](FileCall call, const fs::path&) { return call == FileCall::read ? EIO : 0; });
    auto text = readWholeFile(dir / "a.txt");
    ASSERT_FALSE(text);
    const auto* ec = find<std::error_code>(text.error());
    ASSERT_NE(ec, nullptr);
    EXPECT_EQ(*ec, std::errc::io_error);
    EXPECT_NE(text.error().message().find("파일을 읽을 수 없습니다"), std::string::npos);
}

}  // namespace
}  // namespace bv
