// Decoding of JPEG, PNG and BMP pictures held in memory, and JPEG encoding, for the payload and for the
// reference face service. Every decoder is bounded: a header that claims more pixels than the limits
// below, or more than the input can hold, is refused before any pixel memory is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ovrano {

// Pictures above these sizes are refused. 200 million pixels takes the largest phone and camera
// photos (16320 x 12240) with room to spare, and bounds the decoded frame at 600 MB of RGB.
inline constexpr std::uint32_t kMaxImageSide = 30000;
inline constexpr std::uint64_t kMaxImagePixels = 200'000'000;
// Files above this size are not read: a picture within the pixel limits needs at most 800 MB even as
// an uncompressed 32-bit BMP.
inline constexpr std::uint64_t kMaxFileBytes = 1ull << 30;

// Interleaved 8-bit R, G, B; rows top to bottom, no padding.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;
};

// Reads a whole regular file; nullopt when it cannot be opened or read, is no regular file (a folder,
// a FIFO, a device), or is larger than kMaxFileBytes.
std::optional<std::vector<std::uint8_t>> ReadFileBytes(const std::string& path);

// Decodes a JPEG, PNG or BMP picture (told by its signature) to RGB, with alpha composited onto
// white. nullopt on any failure. A JPEG whose scan data is cut short or damaged still decodes, with
// the missing part filled in by the decoder, as most viewers show it; a JPEG whose header is damaged
// does not. In a BMP, pixels that RLE data skips are white, and a 32-bit alpha channel that is zero
// throughout is taken as padding.
std::optional<RgbImage> DecodeImage(const std::uint8_t* data, std::size_t size);

// JPEG bytes of a picture (quality 75, 4:2:0, accurate DCT, baseline, a JFIF header and no other
// metadata). Empty on any failure. A YCbCr JPEG is transcoded through its YUV planes without an RGB
// frame (other subsamplings box-filtered to 4:2:0); a greyscale JPEG stays greyscale; CMYK, YCCK and
// RGB JPEGs go through RGB. 24 and 32-bit BMP rows go to the encoder where they lie in `data`.
std::vector<std::uint8_t> EncodeAsJpeg(const std::uint8_t* data, std::size_t size);

// Inverse of Base64Encode; nullopt for text that is not padded standard Base64 (a length that is a
// multiple of 4, pads only at the end, the bits under the pads zero). "" gives no bytes.
std::optional<std::vector<std::uint8_t>> Base64Decode(const std::string& text);

} // namespace ovrano
