// JPEG encoding of a picture held in memory, with the payload's settings.
#pragma once

#include "payload/image/JpegBytes.h"
#include "platform/FileSystem.h"

#include <cstddef>
#include <cstdint>

namespace ovrano {

// JPEG bytes of a JPEG, PNG, BMP, WebP, HEIF, GIF or TIFF picture (told by its content) as photo
// viewers show it (quality 75, 4:2:0, accurate DCT, baseline, a JFIF header and no other metadata);
// empty on any failure. The Exif orientation of a JPEG's APP1 segment, a PNG's eXIf chunk or a WebP's
// EXIF chunk and a TIFF's own Orientation tag are applied to the pixels, mirrors included, as are a
// HEIF's rotation and mirror (Codecs.h says what is read of each); a missing, damaged or out-of-range
// tag means upright (see ExifOrientation.h). A YCbCr JPEG is transcoded through its YUV planes
// without an RGB frame (other subsamplings box-filtered to 4:2:0); a greyscale JPEG stays greyscale;
// CMYK, YCCK and RGB JPEGs go through RGB.
JpegBytes EncodePictureAsJpeg(const std::uint8_t* data, std::size_t size);

// The same for a picture file. The usual pictures (upright YCbCr and greyscale JPEGs, upright 8-bit
// RGB and RGBA PNGs, 24 and 32-bit BMPs; see Codecs.h) are read and encoded a band at a time, so that
// memory stays a fraction of the frame's; any other (WebP, HEIF, GIF and TIFF always) is read whole
// first. A file that shrinks while it is read gives empty bytes.
JpegBytes EncodePictureAsJpeg(ReadableFile& file);

} // namespace ovrano
