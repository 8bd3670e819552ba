// The size limits that every picture decoder applies before it allocates pixel memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ovrano {

// Pictures above these sizes are refused. 200 million pixels takes the largest phone and camera
// photos (16320 x 12240) with room to spare, and bounds the decoded frame at 600 MB of RGB.
inline constexpr std::uint32_t kMaxImageSide = 30000;
inline constexpr std::uint64_t kMaxImagePixels = 200'000'000;
// Files above this size are not read: a picture within the pixel limits needs at most 800 MB even as
// an uncompressed 32-bit BMP.
inline constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

// Scans of a progressive JPEG: encoders write about ten; each scan is another pass over the picture's
// coefficients, so that a file of hundreds costs seconds however small it is.
inline constexpr std::size_t kMaxJpegScans = 100;

// True when a picture of this size is within kMaxImageSide and kMaxImagePixels.
constexpr bool FitsImageLimits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

} // namespace ovrano
