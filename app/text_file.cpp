#include "app/text_file.h"

#include <cerrno>
#include <fstream>
#include <system_error>

#include <fmt/format.h>

#include "app/paths.h"

namespace bv {

namespace {

Error readError(const fs::path& path, std::error_code ec) {
    return Error(fmt::format("파일을 읽을 수 없습니다 ({}): {}. 파일이 있는지와 읽기 권한을 확인하세요.",
                             pathText(path), ec.message()))
        .tag(ec);
}

Error writeError(const fs::path& path, std::error_code ec) {
    return Error(fmt::format("파일을 쓸 수 없습니다 ({}): {}. 폴더의 쓰기 권한과 남은 디스크 공간을 확인하세요.",
                             pathText(path), ec.message()))
        .tag(ec);
}

// The C++ streams do not say why they failed; the C library leaves it in errno.
std::error_code lastOsError() { return std::error_code(errno != 0 ? errno : EIO, std::generic_category()); }

}  // namespace

Result<std::string> readWholeFile(const fs::path& path) {
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail(readError(path, lastOsError()));
    std::string text;
    char buffer[16 * 1024];
    // read() rather than `<< rdbuf()`: a folder opens fine on Linux and only
    // read() reports that the first read failed.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0)
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (in.bad()) return fail(readError(path, lastOsError()));
    return text;
}

namespace {

Status writeTempFile(const fs::path& tmp, std::string_view text) {
    errno = 0;
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return fail(writeError(tmp, lastOsError()));
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    std::error_code ec;
    if (!out) ec = lastOsError();
    else
        fs::permissions(tmp,
                        fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read,
                        ec);
    if (ec) {
        std::error_code ignored;
        fs::remove(tmp, ignored);
        return fail(writeError(tmp, ec));
    }
    return {};
}

}  // namespace

// The new content goes to "<path>.tmp" first, so the old file survives any
// failure; a leftover .tmp file is harmless and overwritten next time.
Status writeFileAtomic(const fs::path& path, std::string_view text) {
    fs::path tmp = path;
    tmp += ".tmp";
    if (auto written = writeTempFile(tmp, text); !written) return written;
    std::error_code ec;
    fs::rename(tmp, path, ec);
    if (ec) return fail(writeError(path, ec));
    return {};
}

}  // namespace bv
