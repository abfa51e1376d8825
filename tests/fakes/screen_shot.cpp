/*
 * Copies the whole root window of an X display into memory as 24-bit colour values. Tests can
 * measure how much of the picture is one colour, or save it as a PNG with stb_image_write.
 * takeScreenShot returns nothing when the display cannot be opened or the image cannot be read.
 */
#include "tests/fakes/screen_shot.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <fstream>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace bv::test {

double ScreenShot::share(std::uint32_t rgb) const {
    if (pixels.empty()) return 0;
    // Example: 3 matching pixels out of 12 give 0.25. An empty picture gives 0.
    return static_cast<double>(std::count(pixels.begin(), pixels.end(), rgb)) / static_cast<double>(pixels.size());
}

bool ScreenShot::savePng(const std::filesystem::path& file) const {
    std::vector<unsigned char> rgb;
    rgb.reserve(pixels.size() * 3);
    for (const std::uint32_t p : pixels) {
        // Splits each 0xRRGGBB value into three bytes, so 0x123456 becomes 0x12, 0x34, 0x56. This
        // is the layout stbi_write_png takes with 3 components.
        rgb.push_back(static_cast<unsigned char>(p >> 16));
        rgb.push_back(static_cast<unsigned char>(p >> 8));
        rgb.push_back(static_cast<unsigned char>(p));
    }
    std::error_code ec;
    std::filesystem::create_directories(file.parent_path(), ec);
    return stbi_write_png(file.c_str(), width, height, 3, rgb.data(), width * 3) != 0;
}

std::optional<ScreenShot> takeScreenShot(const std::string& display) {
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return std::nullopt;
    const Window root = DefaultRootWindow(d);
    XWindowAttributes attributes{};
    XGetWindowAttributes(d, root, &attributes);
    XImage* image = XGetImage(d, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    std::optional<ScreenShot> shot;
    if (image) {
        shot.emplace();
        shot->width = attributes.width;
        shot->height = attributes.height;
        shot->pixels.reserve(static_cast<size_t>(attributes.width) * attributes.height);
        for (int y = 0; y < attributes.height; ++y)
            for (int x = 0; x < attributes.width; ++x)
                shot->pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xFFFFFF);
        XDestroyImage(image);
    }
    XCloseDisplay(d);
    return shot;
}

}  // namespace bv::test
