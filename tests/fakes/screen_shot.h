// A picture of a whole X display (an Xvfb of the test's own), for looking
// at afterwards and for telling whether a page has been drawn.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace bv::test {

struct ScreenShot {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;  // 0xRRGGBB, row by row

    // The share of pixels of exactly this colour, 0 to 1.
    double share(std::uint32_t rgb) const;
    bool savePng(const std::filesystem::path& file) const;
};

std::optional<ScreenShot> takeScreenShot(const std::string& display);

}  // namespace bv::test
