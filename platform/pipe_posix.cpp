/*
 * The POSIX side of the pipe ends: closing descriptors, reading the child's output and writing its
 * input. writeAll makes the descriptor non-blocking and loops over write and poll, so an optional
 * deadline can end a write to a child that stops reading; read is one blocking read.
 */
#ifndef _WIN32

#include <algorithm>
#include <climits>
#include <optional>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_util.h"
#include "platform/shared_parts.h"

namespace bv::platform {

using posix::osError;
using posix::retryOnInterrupt;

// Negative handles, such as the -1 of a closed end, are skipped, so closing twice does nothing
// more.
void detail::closePipeHandle(std::intptr_t& handle) {
    if (handle >= 0) ::close(static_cast<int>(handle));
    handle = -1;
}

namespace {

// Writes on a non-blocking descriptor, waiting for room until the deadline
// (none: for as long as it takes).
OsStatus writeUntil(int fd, std::string_view bytes, std::optional<std::chrono::steady_clock::time_point> deadline) {
    const int flags = fcntl(fd, F_GETFL);
    // The non-blocking flag stays set after the call returns; a descriptor that is already
    // non-blocking is not changed.
    if (flags < 0 || (!(flags & O_NONBLOCK) && fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0))
        return std::unexpected(osError("write to child"));
    while (!bytes.empty()) {
        ssize_t n = retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n >= 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (errno != EAGAIN && errno != EWOULDBLOCK) return std::unexpected(osError("write to child"));
        int wait = -1;
        if (deadline) {
            // Rounding up turns a remainder of 0.3 ms into a 1 ms wait instead of 0, so the
            // timeout fires only at or past the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return std::unexpected(OsError{OsErrorKind::timedOut, ETIMEDOUT, "write to child: the child reads no input"});
            wait = static_cast<int>(std::min<std::int64_t>(left.count(), INT_MAX));
        }
        pollfd room{fd, POLLOUT, 0};
        // A wait of -1 makes poll block with no limit; after poll returns, whether for room or on
        // timeout, the loop writes again and checks the deadline again.
        if (retryOnInterrupt([&] { return ::poll(&room, 1, wait); }) < 0) return std::unexpected(osError("write to child"));
    }
    return {};
}

}  // namespace

OsStatus PipeWriter::writeAll(std::string_view bytes) {
    if (!isOpen()) return std::unexpected(osError("write to child", EBADF));
    return writeUntil(static_cast<int>(handle_), bytes, std::nullopt);
}

OsStatus PipeWriter::writeAll(std::string_view bytes, std::chrono::milliseconds limit) {
    if (!isOpen()) return std::unexpected(osError("write to child", EBADF));
    return writeUntil(static_cast<int>(handle_), bytes, std::chrono::steady_clock::now() + limit);
}

OsResult<std::size_t> PipeReader::read(std::span<char> buffer) {
    if (!isOpen()) return std::unexpected(osError("read from child", EBADF));
    const int fd = static_cast<int>(handle_);
    ssize_t n = retryOnInterrupt([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (n < 0) return std::unexpected(osError("read from child"));
    return static_cast<std::size_t>(n);
}

}  // namespace bv::platform

#endif
