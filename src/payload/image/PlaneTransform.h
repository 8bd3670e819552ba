// Turning a plane of samples as an Exif orientation says, a band of rows at a time, so that an encoder
// can take the picture as shown without a second full-sized copy of it.
#pragma once

#include "payload/image/ExifOrientation.h"

#include <cstddef>
#include <cstdint>

namespace ovrano {

// A plane of samples, read only: `width` samples of `bytesPerSample` bytes each per row, rows
// `stride` bytes apart.
struct PlaneView {
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    std::ptrdiff_t stride = 0;
    int bytesPerSample = 1; // 1 for a Y, Cb or Cr plane; 3 for interleaved RGB
};

// Width and height of the plane as shown.
inline int ShownWidth(const PlaneView& plane, Orientation orientation) {
    return SwapsAxes(orientation) ? plane.height : plane.width;
}
inline int ShownHeight(const PlaneView& plane, Orientation orientation) {
    return SwapsAxes(orientation) ? plane.width : plane.height;
}

// True when `orientation` mirrors a stored side of odd length (`width` x `height` stored). Then the
// half-size chroma grid of a 4:2:0 picture does not fall on the shown picture's: chroma planes turned
// on their own would put colour one pixel off, so such a picture is turned as RGB.
constexpr bool MovesHalfSizeGrid(Orientation orientation, int width, int height) {
    const int o = static_cast<int>(orientation);
    const bool mirrorsRows = o == 2 || o == 3 || o == 7 || o == 8;    // stored x reversed
    const bool mirrorsColumns = o == 3 || o == 4 || o == 6 || o == 7; // stored y reversed
    return (mirrorsRows && width % 2 != 0) || (mirrorsColumns && height % 2 != 0);
}

// Writes the shown rows [firstRow, firstRow + rowCount) of the plane turned by `orientation` into
// `out`, `outStride` bytes apart, ShownWidth samples each. The rows must lie within ShownHeight.
// A band of many rows is cheaper per row where the axes swap: it reads each stored row once.
void CopyShownRows(const PlaneView& plane, Orientation orientation, int firstRow, int rowCount,
                   std::uint8_t* out, std::ptrdiff_t outStride);

} // namespace ovrano
