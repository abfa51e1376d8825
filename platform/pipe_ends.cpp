/*
 * Move and close operations for both pipe ends; closing goes through detail::closePipeHandle,
 * which each system defines and which resets the handle to the closed value.
 */
#include <utility>

#include "platform/platform.h"
#include "platform/shared_parts.h"

namespace bv::platform {

PipeWriter::PipeWriter(PipeWriter&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

PipeWriter& PipeWriter::operator=(PipeWriter&& other) noexcept {
    if (this != &other) {
        // The self check keeps a self-move from closing the handle it would keep.
        close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

PipeWriter::~PipeWriter() { close(); }

void PipeWriter::close() { detail::closePipeHandle(handle_); }

PipeReader::PipeReader(PipeReader&& other) noexcept : handle_(std::exchange(other.handle_, kClosed)) {}

PipeReader& PipeReader::operator=(PipeReader&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = std::exchange(other.handle_, kClosed);
    }
    return *this;
}

PipeReader::~PipeReader() { close(); }

void PipeReader::close() { detail::closePipeHandle(handle_); }

}  // namespace bv::platform
