// The per-format pieces behind Decode.h and Encode.h: one decoder per format, the JPEG transcoder and
// the streamed encoders; they write through JpegWriter.h. Each decoder checks the picture against
// Limits.h before it allocates pixel memory.
#pragma once

#include "payload/image/ExifOrientation.h"
#include "payload/image/JpegBytes.h"
#include "payload/image/RgbImage.h"
#include "platform/FileSystem.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace ovrano {

// Each returns nullopt when the data is not a picture of its format, is damaged, or is over the
// limits. Alpha is composited onto white.
std::optional<RgbImage> DecodeJpeg(const std::uint8_t* data, std::size_t size);
std::optional<RgbImage> DecodePng(const std::uint8_t* data, std::size_t size);
std::optional<RgbImage> DecodeBmp(const std::uint8_t* data, std::size_t size);

// A picture decoded with its pixels as stored and the orientation that its file declares.
struct OrientedImage {
    RgbImage image;
    Orientation orientation = Orientation::Upright;
};

// The pictures that only the payload reads (the face service takes JPEG, PNG and BMP alone), each
// decoded whole. nullopt when the data is not a picture of the format, is damaged or cut short, or is
// over the limits, which are checked before any pixel memory is allocated. Alpha is composited onto
// white. WebP: the first frame of an animation; the orientation of its EXIF chunk. HEIF: the primary
// image as shown, its rotation, mirror and crop applied by the HEIF library (so always Upright); HDR
// pictures come out at 8 bits. GIF: the first frame drawn on the logical screen (widened to the frame
// where the frame is larger), with the transparent colour and what the frame does not cover white.
// TIFF: the first page; its Orientation tag.
std::optional<OrientedImage> DecodeWebp(const std::uint8_t* data, std::size_t size);
std::optional<OrientedImage> DecodeHeif(const std::uint8_t* data, std::size_t size);
// EncodeRgbAsJpeg of DecodeHeif's picture, from the HEIF library's own rows where it has no alpha (no
// copy of the frame). Empty bytes where DecodeHeif gives nothing.
JpegBytes EncodeHeifAsJpeg(const std::uint8_t* data, std::size_t size);
std::optional<OrientedImage> DecodeGif(const std::uint8_t* data, std::size_t size);
std::optional<OrientedImage> DecodeTiff(const std::uint8_t* data, std::size_t size);

// `pixels` RGBA pixels (straight alpha, or `premultiplied`) composited onto white, into RGB.
void CompositeOntoWhite(const std::uint8_t* rgba, std::size_t pixels, bool premultiplied, std::uint8_t* rgb);

// Re-encodes a JPEG through its YUV planes where its colour space allows, else through RGB; the
// result is the picture as shown under `orientation`.
JpegBytes TranscodeJpeg(const std::uint8_t* data, std::size_t size, Orientation orientation);

// Streamed encoders, for the pictures shown as stored: each reads `file` a band at a time and encodes
// as it reads (see EncodeStreamed in JpegBands.h), so that neither the file nor the frame is held
// whole. `head` holds the file's first bytes (up to kStreamHeadBytes). nullopt for a picture that
// these do not take (then it is to be decoded whole): a BMP other than 24-bit, or 32-bit with unused
// or opaque alpha; a PNG that is interlaced, not 8-bit RGB or RGBA, has a transparent colour or a
// gamma other than sRGB's, or an Exif orientation; a JPEG other than greyscale or YCbCr in one of
// TurboJPEG's subsamplings, or with an Exif orientation. Empty bytes when the picture is damaged or
// over the limits, or the file cannot be read.
inline constexpr std::size_t kStreamHeadBytes = 64 * 1024;
std::optional<JpegBytes> StreamBmpAsJpeg(ReadableFile& file, std::span<const std::uint8_t> head);
std::optional<JpegBytes> StreamPngAsJpeg(ReadableFile& file, std::span<const std::uint8_t> head);
// Transcodes through YUV planes as TranscodeJpeg does, with the same pixels.
std::optional<JpegBytes> StreamJpegAsJpeg(ReadableFile& file);

} // namespace ovrano
