// JPEG encoding of a frame turned as its Exif orientation says. The encoder takes the turned frame a
// band of rows at a time from the stored one, so the turned frame is never held whole: the memory is
// that of the upright road plus a band. Settings as the upright encoders of JpegWriter.h (quality 75,
// 4:2:0 or greyscale, accurate DCT, baseline, a JFIF header), with the same output for an upright
// frame.
#pragma once

#include "payload/image/JpegWriter.h"
#include "payload/image/PlaneTransform.h"

#include <array>

namespace ovrano {

// A decoded frame as stored: Y, Cb and Cr planes in 4:2:0 (chroma planes of (width + 1) / 2 by
// (height + 1) / 2 samples), or only the Y plane of a greyscale frame. Plane views have the real
// sample counts; padding in the rows is not read. Each plane is turned on its own, so along a
// reversed side of odd length the colour would move by one pixel against the brightness (the last
// chroma sample, which covered one pixel, would cover the first two): such a frame is turned as RGB
// instead (MovesHalfSizeGrid).
struct YuvFrame {
    bool grey = false;
    std::array<PlaneView, 3> planes{};
};

// The JPEG of the frame as shown. Empty when memory runs out or libjpeg fails (it reports nothing
// else, and never prints).
JpegBytes EncodeTurnedYuv(const YuvFrame& frame, Orientation orientation);
JpegBytes EncodeTurnedRgb(const RgbImage& image, Orientation orientation);

} // namespace ovrano
