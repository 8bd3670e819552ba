// Pictures made in the tests: JPEG through TurboJPEG and PNG through libpng (BMP: support/TestPictures.h);
// and a decoder for the JPEG that a payload carries.
#pragma once

#include "support/TestPictures.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ovrano {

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
// The same for interleaved R, G, B rows.
Bytes MakeJpegFromRgb(const Bytes& rgb, int width, int height, int subsamp, int quality = 95);

// PNG of the quadrants. `colourType` and `bitDepth` as in libpng (PNG_COLOR_TYPE_*); palette pictures
// index the quadrant colours; `alphas` gives each quadrant's alpha where the type has alpha or a
// palette (as tRNS). Grey types take each colour's red channel.
Bytes MakePng(const Quadrants& picture, int colourType, int bitDepth, bool interlaced,
              std::array<std::uint16_t, 4> alphas = {65535, 65535, 65535, 65535});
// An 8-bit RGB PNG of interleaved R, G, B rows.
Bytes MakePngFromRgb(const Bytes& rgb, int width, int height);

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
