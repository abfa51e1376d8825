#ifdef _WIN32

#include <algorithm>
#include <optional>

#include "platform/platform.h"
#include "platform/shared_parts.h"
#include "platform/win_util.h"

namespace bv::platform {

using win::osError;

namespace {

HANDLE asHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Writes through the overlapped server end of the child's input pipe,
// waiting until the deadline (none: for as long as it takes). A write the
// child does not take in time is cancelled; what it took stays written.
OsStatus writeUntil(HANDLE pipe, std::string_view bytes, std::optional<std::chrono::steady_clock::time_point> deadline) {
    win::UniqueHandle done(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!done) return std::unexpected(osError("write to child"));
    while (!bytes.empty()) {
        OVERLAPPED overlapped{};
        overlapped.hEvent = done.get();
        const auto chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(pipe, bytes.data(), chunk, nullptr, &overlapped)) {
            if (GetLastError() != ERROR_IO_PENDING) return std::unexpected(osError("write to child"));
            DWORD wait = INFINITE;
            if (deadline) {
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
                wait = static_cast<DWORD>(std::clamp<std::int64_t>(left.count(), 0, INFINITE - 1));
            }
            // A write that completes while it is being cancelled counts as done.
            if (WaitForSingleObject(done.get(), wait) == WAIT_TIMEOUT && CancelIoEx(pipe, &overlapped) &&
                !GetOverlappedResult(pipe, &overlapped, &written, TRUE))
                return std::unexpected(
                    OsError{OsErrorKind::timedOut, ERROR_TIMEOUT, "write to child: the child reads no input"});
        }
        if (!GetOverlappedResult(pipe, &overlapped, &written, TRUE)) return std::unexpected(osError("write to child"));
        bytes.remove_prefix(written);
        ResetEvent(done.get());
    }
    return {};
}

}  // namespace

void detail::closePipeHandle(std::intptr_t& handle) {
    if (handle != -1) CloseHandle(asHandle(handle));
    handle = -1;
}

OsStatus PipeWriter::writeAll(std::string_view bytes) {
    if (!isOpen()) return std::unexpected(osError("write to child", ERROR_INVALID_HANDLE));
    return writeUntil(asHandle(handle_), bytes, std::nullopt);
}

OsStatus PipeWriter::writeAll(std::string_view bytes, std::chrono::milliseconds limit) {
    if (!isOpen()) return std::unexpected(osError("write to child", ERROR_INVALID_HANDLE));
    return writeUntil(asHandle(handle_), bytes, std::chrono::steady_clock::now() + limit);
}

OsResult<std::size_t> PipeReader::read(std::span<char> buffer) {
    if (!isOpen()) return std::unexpected(osError("read from child", ERROR_INVALID_HANDLE));
    const auto size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    for (;;) {
        DWORD n = 0;
        // A writer's zero-length write arrives as a read of nothing: not the end.
        if (ReadFile(asHandle(handle_), buffer.data(), size, &n, nullptr)) {
            if (n > 0 || size == 0) return n;
            continue;
        }
        // Every writer has closed its end.
        if (GetLastError() == ERROR_BROKEN_PIPE) return 0;
        return std::unexpected(osError("read from child"));
    }
}

}  // namespace bv::platform

#endif
