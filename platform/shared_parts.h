// What each system's implementation files give the parts of platform.h that
// every system shares (pipe_ends.cpp, environment.cpp, tcp_connection.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace bv::platform::detail {

// Closes a pipe end's system handle; the handle then reads -1 (closed).
void closePipeHandle(std::intptr_t& handle);

// Closes the system handle of a socket we opened (TcpConnection).
void closeSocketHandle(std::intptr_t handle);

// Where the value of `entry` (NAME=VALUE) begins when its name is `name` as
// this system compares names; nothing for an entry of another name.
std::optional<std::size_t> valueOffset(const std::string& entry, std::string_view name);

}  // namespace bv::platform::detail
