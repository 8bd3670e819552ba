// What the picture fuzz targets share: which inputs are left to the unit tests because of their size.
#pragma once

#include "payload/image/Sniff.h"

#include <cstddef>
#include <cstdint>

namespace ovrano::fuzz {

// The WebP, HEIF, GIF and TIFF readers decode a picture whole, so that a header of a few bytes may claim
// a frame up to the payload's limits (600 MB of RGB): within the design, but beyond what a fuzz run
// allots one allocation (-malloc_limit_mb). Such inputs are left out here; the readers' tests cover
// the limits themselves. The streamed JPEG, PNG and BMP readers bound their frames by the file's size.
inline constexpr std::uint64_t kMaxWholeFramePixels = 16'000'000;

inline bool ClaimsTooLargeAWholeFrame(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Webp:
    case ImageFormat::Heif:
    case ImageFormat::Gif:
    case ImageFormat::Tiff:
        break;
    default:
        return false;
    }
    const auto claimed = PeekImageSize(data, size);
    return claimed && std::uint64_t(claimed->width) * claimed->height > kMaxWholeFramePixels;
}

} // namespace ovrano::fuzz
