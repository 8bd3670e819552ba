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

// Writes the shown rows [firstRow, firstRow + rowCount) of the plane turned by `orientation` into
// `out`, `outStride` bytes apart, ShownWidth samples each. The rows must lie within ShownHeight.
// A band of many rows is cheaper per row where the axes swap: it reads each stored row once.
void CopyShownRows(const PlaneView& plane, Orientation orientation, int firstRow, int rowCount,
                   std::uint8_t* out, std::ptrdiff_t outStride);

} // namespace ovrano
