// What the program's window needs of the desktop: a browser that can show a
// page as an application window, the screen it opens on, and bringing an
// open window to the front. Linux: X11 (under Wayland through XWayland, or
// not at all).
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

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

}  // namespace bv::platform
