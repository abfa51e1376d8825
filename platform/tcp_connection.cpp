/*
 * Owns one socket handle: moves leave the source holding kClosed, and any handle still held is
 * closed by detail::closeSocketHandle on overwrite or destruction.
 */
#include <utility>

#include "platform/outgoing.h"
#include "platform/shared_parts.h"

namespace bv::platform {

TcpConnection::TcpConnection(TcpConnection&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

TcpConnection& TcpConnection::operator=(TcpConnection&& other) noexcept {
    if (this != &other) {
        // The old handle is closed before taking the other's, so it is not leaked.
        if (handle_ != kClosed) detail::closeSocketHandle(handle_);
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

TcpConnection::~TcpConnection() {
    if (handle_ != kClosed) detail::closeSocketHandle(handle_);
}

}  // namespace bv::platform
