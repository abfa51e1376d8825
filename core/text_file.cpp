/*
 * Reads and replaces whole files through the platform layer and turns its OS errors into Error
 * values. Each Error has a Korean message naming the file and carries the error code as a tag. A
 * read failure other than a missing file, and every write failure, is also tagged LocalFailure.
 */
#include "core/text_file.h"

#include <system_error>

#include <fmt/format.h>

#include "core/paths.h"
#include "platform/platform.h"

namespace bv {

namespace {

std::error_code codeOf(const platform::OsError& e) {
    // An OS error without a code (0) becomes EIO, so the std::error_code built here is never a
    // success value.
    return std::error_code(e.code != 0 ? e.code : EIO, std::generic_category());
}

}  // namespace

Error fileReadError(const fs::path& path, std::error_code ec) {
    Error e(fmt::format("파일을 읽을 수 없습니다 ({}): {}. 파일이 있는지와 읽기 권한을 확인하세요.", pathText(path),
                        ec.message()));
    // A file that is not there may be the caller's mistake; one that is there
    // and cannot be read is ours.
    if (ec != std::errc::no_such_file_or_directory) e.tag(LocalFailure{});
    return std::move(e.tag(ec));
}

namespace {

Error writeError(const fs::path& path, std::error_code ec) {
    return Error(fmt::format("파일을 쓸 수 없습니다 ({}): {}. 폴더의 쓰기 권한과 남은 디스크 공간을 확인하세요.",
                             pathText(path), ec.message()))
        .tag(ec)
        .tag(LocalFailure{});
}

}  // namespace

Result<std::string> readWholeFile(const fs::path& path) {
    auto text = platform::readFile(path);
    if (!text) return fail(fileReadError(path, codeOf(text.error())));
    return std::move(*text);
}

Status writeFileAtomic(const fs::path& path, std::string_view text, fs::perms mode) {
    if (auto written = platform::replaceFile(path, text, mode); !written)
        return fail(writeError(path, codeOf(written.error())));
    return {};
}

}  // namespace bv
