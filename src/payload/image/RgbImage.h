// A decoded picture as every decoder delivers it and the face engine reads it.
#pragma once

#include <cstdint>
#include <vector>

namespace ovrano {

// Interleaved 8-bit R, G, B; rows top to bottom, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

} // namespace ovrano
