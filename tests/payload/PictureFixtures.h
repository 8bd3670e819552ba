// Pictures made in the tests: JPEG through TurboJPEG, PNG through libpng, BMP byte by byte; and a
// decoder for the JPEG that a payload carries.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovrano {

using Bytes = std::vector<std::uint8_t>;
using Rgb = std::array<std::uint8_t, 3>;

// A test picture: four flat quadrants, split at (width / 2, height / 2), so that a flipped row order,
// mirrored columns or a wrong colour all show at the quadrants' centres.
struct Quadrants {
    int width = 64;
    int height = 64;
    std::array<Rgb, 4> colours{}; // top left, top right, bottom left, bottom right
    int At(int x, int y) const { return (x >= width / 2 ? 1 : 0) + (y >= height / 2 ? 2 : 0); }
    // Centre of quadrant q, as (x, y).
    std::array<int, 2> Centre(int q) const;
};

// TurboJPEG's TJSAMP_* subsampling; TJSAMP_GRAY gives a greyscale JPEG.
Bytes MakeJpeg(const Quadrants& picture, int subsamp, int quality = 95);

// PNG of the quadrants. `colourType` and `bitDepth` as in libpng (PNG_COLOR_TYPE_*); palette pictures
// index the quadrant colours; `alphas` gives each quadrant's alpha where the type has alpha or a
// palette (as tRNS). Grey types take each colour's red channel.
Bytes MakePng(const Quadrants& picture, int colourType, int bitDepth, bool interlaced,
              std::array<std::uint16_t, 4> alphas = {65535, 65535, 65535, 65535});

// Fields of a BMP file; the builder lays out headers, masks, palette and pixel data.
struct BmpParts {
    std::uint32_t headerSize = 40; // 12, 40, 108 or 124
    std::int32_t width = 0;
    std::int32_t height = 0; // negative for top-down rows
    std::uint16_t bitCount = 24;
    std::uint32_t compression = 0;
    std::vector<Rgb> palette;
    std::vector<std::uint32_t> masksAfterHeader;  // for a 40-byte header with bit fields
    std::array<std::uint32_t, 4> masksInHeader{}; // for 108 and 124-byte headers
    Bytes pixelData;
};
BmpParts Bmp(std::uint32_t headerSize, std::int32_t width, std::int32_t height, std::uint16_t bitCount,
             std::uint32_t compression = 0);
Bytes BuildBmp(const BmpParts& parts);

// Rows of an uncompressed BMP, bottom-up unless `topDown`, each padded to 4 bytes. `value(x, y)`
// gives a palette index (1, 4, 8 bits) or the packed little-endian pixel (16, 24, 32 bits).
Bytes PackBmpRows(int width, int height, int bitCount, bool topDown,
                  const std::function<std::uint32_t(int, int)>& value);

// RLE8 or RLE4 data of an indexed picture, one run per change of index, ending each row and the
// picture with their escapes.
Bytes EncodeRle(int width, int height, bool rle4, const std::function<std::uint8_t(int, int)>& index);

// Decodes JPEG bytes to RGB with TurboJPEG; width and height are 0 when they are not a JPEG.
struct DecodedJpeg {
    int width = 0;
    int height = 0;
    int subsamp = -1;
    Bytes rgb;
    Rgb At(int x, int y) const;
};
DecodedJpeg DecodeJpegBytes(const Bytes& jpeg);

// Undoes the form encoding of a payload (only %XX escapes are expected); "" on anything else.
std::string FormDecode(const std::string& text);

// True when every channel differs by at most `tolerance`.
bool Near(const Rgb& a, const Rgb& b, int tolerance);

} // namespace ovrano
