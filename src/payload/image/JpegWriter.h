// The JPEG writer with the payload's settings (quality 75, 4:2:0, accurate DCT, baseline), over
// TurboJPEG: the one that every decoder hands its pixels to. Each function gives empty bytes on
// failure.
#pragma once

#include "payload/image/ExifOrientation.h"
#include "payload/image/JpegBytes.h"
#include "payload/image/RgbImage.h"

#include <array>
#include <cstddef>
#include <cstdint>

namespace ovrano {

inline constexpr int kJpegQuality = 75;

JpegBytes EncodeRgbAsJpeg(const RgbImage& image);
// The same for upright R, G, B rows `pitch` bytes apart in a buffer that another library owns.
JpegBytes EncodeRgbRowsAsJpeg(const std::uint8_t* rows, int width, int height, std::size_t pitch);
// The image as shown under `orientation`.
JpegBytes EncodeRgbAsJpeg(const RgbImage& image, Orientation orientation);

// One piece of a picture with a TurboJPEG compression handle: `rows` rows of TJPF_* pixels `pitch`
// bytes apart (TJFLAG_BOTTOMUP in `flags`: the last row is the top one), or of planes in TJSAMP_420 or
// TJSAMP_GRAY as tjCompressFromYUVPlanes reads them.
JpegBytes CompressRows(void* compressor, const std::uint8_t* pixels, int width, int rows, int pitch,
                       int pixelFormat, int flags);
JpegBytes CompressPlaneRows(void* compressor, const std::array<std::uint8_t*, 3>& planes,
                            const std::array<std::size_t, 3>& strides, int width, int rows, int subsamp);

} // namespace ovrano
