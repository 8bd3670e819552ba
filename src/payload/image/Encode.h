// JPEG encoding of a picture held in memory, with the payload's settings.
#pragma once

#include "payload/image/JpegBytes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace ovrano {

// JPEG bytes of a JPEG, PNG or BMP picture as photo viewers show it (quality 75, 4:2:0, accurate DCT,
// baseline, a JFIF header and no other metadata); empty on any failure. The Exif orientation of a
// JPEG's APP1 segment or a PNG's eXIf chunk is applied to the pixels, mirrors included; a missing,
// damaged or out-of-range tag means upright (see ExifOrientation.h). A YCbCr JPEG is transcoded through its
// YUV planes without an RGB frame (other subsamplings box-filtered to 4:2:0); a greyscale JPEG stays
// greyscale; CMYK, YCCK and RGB JPEGs go through RGB. 24 and 32-bit BMP rows go to the encoder where they lie
// in `data`.
JpegBytes EncodePictureAsJpeg(const std::uint8_t* data, std::size_t size);

// The same bytes as a vector.
std::vector<std::uint8_t> EncodeAsJpeg(const std::uint8_t* data, std::size_t size);

} // namespace ovrano
