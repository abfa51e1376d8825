#ifndef _WIN32

#include <atomic>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/c_file.h"
#include "platform/file_fault.h"
#include "platform/platform.h"
#include "platform/posix_util.h"

namespace bv::platform {

using posix::osError;
using posix::retryOnInterrupt;
using posix::UniqueFd;

namespace {

// Every system call below goes through here, so a test can make any one of
// them fail. -1 with errno set, like the call itself.
template <class Call>
auto sys(FileCall which, const std::filesystem::path& path, Call call) -> decltype(call()) {
    if (const int code = injectedFileFault(which, path); code != 0) {
        errno = code;
        return -1;
    }
    return retryOnInterrupt(call);
}

OsError failure(const char* what, const std::filesystem::path& path) { return osError(std::string(what) + " " + path.string()); }

// "<name>.<pid>-<n>.tmp" beside the target: unique within this process by
// the counter and between processes by the id; O_EXCL refuses a name that
// exists anyway.
std::filesystem::path tempName(const std::filesystem::path& path) {
    static std::atomic<unsigned long> counter{0};
    // Appended piece by piece: GCC 12 warns wrongly about "." + std::string.
    std::string suffix(1, '.');
    suffix += std::to_string(getpid());
    suffix += '-';
    suffix += std::to_string(++counter);
    suffix += ".tmp";
    std::filesystem::path tmp = path;
    tmp += suffix;
    return tmp;
}

OsStatus writeAll(int fd, std::string_view bytes, const std::filesystem::path& path) {
    while (!bytes.empty()) {
        const ssize_t n = sys(FileCall::write, path, [&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n < 0) return std::unexpected(failure("write", path));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

// Some file systems cannot flush a folder and say EINVAL; the rename has
// happened by then and nothing better can be done.
OsStatus syncFolder(const std::filesystem::path& folder) {
    UniqueFd fd(sys(FileCall::open, folder, [&] { return ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC); }));
    if (!fd) return std::unexpected(failure("open", folder));
    if (sys(FileCall::syncFolder, folder, [&] { return ::fsync(fd.get()); }) != 0 && errno != EINVAL)
        return std::unexpected(failure("sync", folder));
    return {};
}

}  // namespace

OsResult<std::string> readFile(const std::filesystem::path& path) {
    UniqueFd fd(sys(FileCall::open, path, [&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!fd) {
        OsError error = failure("open", path);
        if (error.code == ENOENT) error.kind = OsErrorKind::notFound;
        return std::unexpected(error);
    }
    std::string text;
    char buffer[64 * 1024];
    for (;;) {
        // A folder opens fine; its first read fails with EISDIR.
        const ssize_t n = sys(FileCall::read, path, [&] { return ::read(fd.get(), buffer, sizeof buffer); });
        if (n < 0) return std::unexpected(failure("read", path));
        if (n == 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

OsStatus replaceFile(const std::filesystem::path& path, std::string_view bytes, std::filesystem::perms mode,
                     Durability durability) {
    const bool flush = durability == Durability::flushed;
    const auto bits = static_cast<mode_t>(mode & std::filesystem::perms::all);
    std::filesystem::path tmp;
    UniqueFd fd;
    for (int attempt = 0; attempt < 100 && !fd; ++attempt) {
        tmp = tempName(path);
        fd.reset(sys(FileCall::open, tmp,
                     [&] { return ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, bits); }));
        if (!fd && errno != EEXIST) break;
    }
    if (!fd) return std::unexpected(failure("create", tmp));
    auto abandon = [&](OsError error) {
        fd.reset();
        ::unlink(tmp.c_str());
        return std::unexpected(std::move(error));
    };
    if (auto written = writeAll(fd.get(), bytes, tmp); !written) return abandon(written.error());
    // The umask may have taken bits away at creation.
    if (::fchmod(fd.get(), bits) != 0) return abandon(failure("chmod", tmp));
    if (flush && sys(FileCall::sync, tmp, [&] { return ::fsync(fd.get()); }) != 0) return abandon(failure("sync", tmp));
    if (::close(fd.release()) != 0) return abandon(failure("close", tmp));
    if (sys(FileCall::rename, path, [&] { return ::rename(tmp.c_str(), path.c_str()); }) != 0)
        return abandon(failure("rename", path));
    if (!flush) return {};
    const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    return syncFolder(folder);
}

std::uintmax_t removeAll(const std::filesystem::path& path, std::error_code& ec) {
    return std::filesystem::remove_all(path, ec);
}

std::FILE* openCFile(const std::filesystem::path& path, const char* mode) { return std::fopen(path.c_str(), mode); }

}  // namespace bv::platform

#endif
