#ifndef _WIN32

#include <utility>

#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix_util.h"

namespace bv::platform {

using posix::osError;
using posix::retryOnInterrupt;

namespace {

void closeHandle(std::intptr_t& handle) {
    if (handle >= 0) ::close(static_cast<int>(handle));
    handle = -1;
}

}  // namespace

PipeWriter::PipeWriter(PipeWriter&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

PipeWriter::~PipeWriter() { close(); }

void PipeWriter::close() { closeHandle(handle_); }

OsStatus PipeWriter::writeAll(std::string_view bytes) {
    if (!isOpen()) return std::unexpected(osError("write to child", EBADF));
    const int fd = static_cast<int>(handle_);
    while (!bytes.empty()) {
        ssize_t n = retryOnInterrupt([&] { return ::write(fd, bytes.data(), bytes.size()); });
        if (n < 0) return std::unexpected(osError("write to child"));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

PipeReader::PipeReader(PipeReader&& other) noexcept
    : handle_(std::exchange(other.handle_, kClosed)) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

PipeReader::~PipeReader() { close(); }

void PipeReader::close() { closeHandle(handle_); }

OsResult<std::size_t> PipeReader::read(std::span<char> buffer) {
    if (!isOpen()) return std::unexpected(osError("read from child", EBADF));
    const int fd = static_cast<int>(handle_);
    ssize_t n = retryOnInterrupt([&] { return ::read(fd, buffer.data(), buffer.size()); });
    if (n < 0) return std::unexpected(osError("read from child"));
    return static_cast<std::size_t>(n);
}

}  // namespace bv::platform

#endif
