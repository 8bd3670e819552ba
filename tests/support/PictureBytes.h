// Pictures as bytes, for the tests, the benchmarks and the fuzz targets: whole-file and in-memory forms
// of the picture payload, which the programs (reading through the file system seam, a piece at a time)
// never need, and encoders of pixels into picture files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <turbojpeg.h>
#include <vector>

namespace ovrano {

// A whole regular file of the process's own file system, links followed; nullopt when it cannot be
// opened or read, is no regular file, or is larger than kMaxFileBytes (payload/image/Limits.h).
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path);

// EncodePictureAsJpeg (payload/image/Encode.h) of a picture in memory, as a vector; empty on failure.
std::vector<std::uint8_t> EncodeAsJpeg(const std::uint8_t* data, std::size_t size);

// The payload of the picture at `path` (payload/ImagePayload.h) as narrow ASCII text, read through the
// process's own file system; "" when the file gives no picture.
std::string GetBase64ImgA(const std::string& path);

// Interleaved 8-bit pixels as a picture file; empty when the encoder fails. `channels` is 3 (R, G, B)
// or 4 (R, G, B and a byte that JPEG and BMP leave out and PNG keeps as alpha). `subsamp` is
// TurboJPEG's TJSAMP_*, `flags` its TJFLAG_* (TJFLAG_ACCURATEDCT writes as libjpeg does by
// default).
std::vector<std::uint8_t> JpegOfPixels(const std::uint8_t* pixels, int width, int height, int channels,
                                       int quality, int subsamp = TJSAMP_420, int flags = 0);
std::vector<std::uint8_t> PngOfPixels(const std::uint8_t* pixels, int width, int height, int channels);
// 24 bits, bottom-up rows, a 40-byte header.
std::vector<std::uint8_t> BmpOfPixels(const std::uint8_t* pixels, int width, int height, int channels);

} // namespace ovrano
