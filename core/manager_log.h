// manager.log in the data folder: one line per event, local time first. The
// manager writes only its start, a registry load failure, an HTTP server
// failure and its exit here; everything else goes to consoles and toasts.
#pragma once

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string_view>

namespace bv {

class ManagerLog {
public:
    static constexpr std::uintmax_t kMaxSize = 2u << 20;  // emptied at start when larger

    ManagerLog() = default;
    ~ManagerLog();
    ManagerLog(const ManagerLog&) = delete;
    ManagerLog& operator=(const ManagerLog&) = delete;

    // Opens (creating, mode 0644) for appending. When that fails the lines
    // go to standard error instead; answers whether the file is in use.
    bool open(const std::filesystem::path& file);
    void line(std::string_view message);
    void close();

private:
    std::mutex mu_;
    std::ofstream file_;  // a stream, so that Windows opens the path as UTF-16
};

}  // namespace bv
