/*
 * Keeps one append-only log stream behind a mutex. line writes to that stream while it is open and
 * to standard error otherwise, so lines before open or after close still appear. open truncates an
 * oversized file before reopening it.
 */
#include "core/manager_log.h"

#include <fmt/format.h>

#include "core/local_time.h"

namespace bv {

namespace fs = std::filesystem;

ManagerLog::~ManagerLog() { close(); }

bool ManagerLog::open(const fs::path& file) {
    std::error_code ec;
    // On error file_size answers the largest uintmax_t, so the !ec guard stops a failed size read
    // from counting as oversized.
    if (fs::file_size(file, ec) > kMaxSize && !ec) fs::resize_file(file, 0, ec);
    std::lock_guard lock(mu_);
    if (file_.is_open()) file_.close();
    file_.clear();
    file_.open(file, std::ios::binary | std::ios::app);
    if (!file_) return false;
    fs::permissions(file, fs::perms(0644), ec);
    return true;
}

void ManagerLog::line(std::string_view message) {
    const std::string text = fmt::format("{} {}\n", logTimestamp(), message);
    std::lock_guard lock(mu_);
    if (file_.is_open()) {
        file_.write(text.data(), static_cast<std::streamsize>(text.size()));
        // Flushed after every line, so each event reaches the file at once.
        file_.flush();
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void ManagerLog::close() {
    std::lock_guard lock(mu_);
    if (file_.is_open()) file_.close();
}

}  // namespace bv
