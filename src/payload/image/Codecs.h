// The per-format pieces behind Decode.h and Encode.h: one decoder per format and the TurboJPEG
// encoders. Each decoder checks the picture against Limits.h before it allocates pixel memory.
#pragma once

#include "payload/image/ExifOrientation.h"
#include "payload/image/JpegBytes.h"
#include "payload/image/RgbImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovrano {

// Each returns nullopt when the data is not a picture of its format, is damaged, or is over the
// limits. Alpha is composited onto white.
std::optional<RgbImage> DecodeJpeg(const std::uint8_t* data, std::size_t size);
std::optional<RgbImage> DecodePng(const std::uint8_t* data, std::size_t size);
std::optional<RgbImage> DecodeBmp(const std::uint8_t* data, std::size_t size);

// A BMP frame whose stored rows the JPEG encoder can read where they lie: 24-bit, or 32-bit with the
// usual masks and no alpha in use. Saves the RGB copy of the frame.
struct StoredBgrFrame {
    const std::uint8_t* pixels = nullptr; // first stored row
    int width = 0;
    int height = 0;
    int pitch = 0;
    int bytesPerPixel = 3; // 3: B, G, R; 4: B, G, R, unused
    bool bottomUp = true;
};
// nullopt for any other BMP, or one that is damaged; DecodeBmp then decides.
std::optional<StoredBgrFrame> FindStoredBgrFrame(const std::uint8_t* data, std::size_t size);

inline constexpr int kJpegQuality = 75;

// Encoders with the payload's settings (quality 75, 4:2:0, accurate DCT, baseline). Empty on failure.
JpegBytes EncodeRgbAsJpeg(const RgbImage& image);
// The image as shown under `orientation`.
JpegBytes EncodeRgbAsJpeg(const RgbImage& image, Orientation orientation);
JpegBytes EncodeStoredBgrAsJpeg(const StoredBgrFrame& frame);
// Re-encodes a JPEG through its YUV planes where its colour space allows, else through RGB; the
// result is the picture as shown under `orientation`.
JpegBytes TranscodeJpeg(const std::uint8_t* data, std::size_t size, Orientation orientation);

} // namespace ovrano
