// What the program's window needs of the desktop: a browser that can show a
// page as an application window, the screen it opens on, and bringing an
// open window to the front. Linux: X11 (under Wayland through XWayland, or
// not at all).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace bv::platform {

// The first Chromium-family browser installed (Chromium, Google Chrome,
// Microsoft Edge, Brave), or empty.
std::filesystem::path findWindowBrowser();

struct ScreenInfo {
    int width = 0;   // pixels
    int height = 0;
    int dpi = 96;    // 96 is 100 %
};
// The default screen, when a display can be opened.
std::optional<ScreenInfo> screenInfo();

// Brings the top-level window of that process to the front (restored when
// minimised). False when none was found.
bool raiseWindowOf(std::int64_t pid);

// Lets another process of ours bring its window to the front while this one
// has the user's attention (Windows only lets the foreground process do so);
// nothing to do on Linux.
void allowOthersToRaiseWindows();

// A modal message titled `title`, with the information icon, on Windows;
// standard error elsewhere.
void showMessage(const std::string& title, const std::string& text);

}  // namespace bv::platform
