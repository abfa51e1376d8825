// Small helpers shared by the POSIX implementation files of platform.h.
#pragma once

#ifndef _WIN32

#include <cerrno>
#include <cstring>
#include <string>
#include <utility>

#include <unistd.h>

#include "platform/platform.h"

namespace bv::platform::posix {

// A failure of the system call just made (errno unless given).
inline OsError osError(const std::string& what, int code = errno) {
    return {OsErrorKind::failed, code, what + ": " + std::strerror(code)};
}

inline OsError notFoundError(const std::string& what, int code = ESRCH) {
    return {OsErrorKind::notFound, code, what + ": " + std::strerror(code)};
}

// Runs a system call again while a signal interrupts it.
template <class Call>
auto retryOnInterrupt(Call call) {
    auto result = call();
    while (result == -1 && errno == EINTR) result = call();
    return result;
}

// A descriptor closed when it goes out of scope.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    UniqueFd(UniqueFd&& other) noexcept : fd_(other.release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        reset(other.release());
        return *this;
    }
    ~UniqueFd() { reset(); }

    int get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    int release() { return std::exchange(fd_, -1); }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

}  // namespace bv::platform::posix

#endif
