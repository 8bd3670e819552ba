// WebP, HEIF, GIF and TIFF pictures made in the tests with the libraries that the payload reads them
// with. Each gives empty bytes when its library refuses the picture.
#pragma once

#include "payload/PictureFixtures.h"
#include "support/TestPictures.h"

#include <cstdint>
#include <vector>

namespace ovrano {

// Interleaved 8-bit rows with `channels` 3 (RGB) or 4 (RGBA, straight alpha).
struct Pixels {
    int width = 0;
    int height = 0;
    int channels = 3;
    Bytes samples;
};

// A still WebP, lossless or at `quality`; `exif` (a TIFF structure) as its EXIF chunk when not empty.
Bytes MakeWebp(const Pixels& pixels, bool lossless, const Bytes& exif = {}, int quality = 95);
// An animated WebP of RGBA frames of one size, 100 ms each.
Bytes MakeAnimatedWebp(const std::vector<Pixels>& frames);

// A HEIC (HEVC) or, with `av1`, an AVIF picture of the stored pixels at `quality`, whose irot and imir
// transforms say that it is shown as Exif's `orientation` (1 to 8) says.
Bytes MakeHeif(const Pixels& pixels, int orientation = 1, bool av1 = false, int quality = 90);

// One GIF frame: palette indexes, row by row, placed at (left, top) of the logical screen.
struct GifFrame {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    Bytes indices;
    int transparent = -1; // the graphic control extension's transparent index
    bool interlaced = false;
};
// A GIF89a with a global colour map of up to 256 colours.
Bytes MakeGif(int screenWidth, int screenHeight, const std::vector<Rgb>& palette,
              const std::vector<GifFrame>& frames);

// Chunks before the image data that change how a PNG's samples are shown.
struct PngChunks {
    double gamma = 0;                           // a gAMA chunk of this file gamma when not 0
    const std::uint16_t* transparent = nullptr; // a tRNS colour (grey, or R, G, B) when set
};
// A 16-bit PNG of `channels` 1 (grey), 2 (grey and alpha), 3 (RGB) or 4 (RGBA) interleaved samples,
// Adam7-interlaced or not.
Bytes MakePng16(int width, int height, int channels, const std::vector<std::uint16_t>& samples,
                bool interlaced, const PngChunks& chunks = {});

struct TiffOptions {
    int orientation = 1;
    int bitsPerSample = 8; // 8 or 16 (each 8-bit sample repeated in both bytes)
    int compression = 1;   // COMPRESSION_*
    bool tiled = false;
    int rowsPerStrip = 16;
    bool grey = false;   // one sample per pixel, from the red channel
    bool planar = false; // one plane per sample
    bool ycbcr = false;  // JPEG-compressed YCbCr, as scanners and cameras write it
    const Pixels* secondPage = nullptr;
};
// A TIFF of the pixels (an alpha channel as unassociated alpha).
Bytes MakeTiff(const Pixels& pixels, const TiffOptions& options = {});

// Smooth shapes with fine texture, so that a lost bit of depth, a shifted row or a chroma error shows.
constexpr int kTexturedWidth = 96;
constexpr int kTexturedHeight = 64;
Pixels Textured(int width = kTexturedWidth, int height = kTexturedHeight);
// A plain PNG of the pixels.
Bytes Png(const Pixels& p);
// The payload's JPEG of a picture file, decoded.
DecodedJpeg Payload(const Bytes& file);
// How near a payload comes to the pixels, in dB; 0 when the sizes differ.
double Psnr(const DecodedJpeg& out, const Pixels& source);

} // namespace ovrano
