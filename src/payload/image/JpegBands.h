// A baseline JPEG encoded in horizontal bands on all cores and joined into one file.
//
// Each band is whole MCU rows of the picture, encoded as a JPEG of its own with the same settings;
// the bands' entropy-coded data is joined behind the first band's headers with restart markers between
// the bands, and a restart interval of one band. A restart resets the DC predictors just as the start
// of a band's own scan does, and the downsampler never looks across an MCU row, so the joined file
// decodes to exactly the pixels of the same picture encoded in one piece.
#pragma once

#include "payload/image/JpegBytes.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace ovrano {

// The JPEG of rows [top, top + rows) of the picture, encoded with `compressor` (a TurboJPEG
// compression handle); empty on failure.
using BandEncoder = std::function<JpegBytes(void* compressor, int top, int rows)>;

// Encodes a width x height picture whose MCUs are mcuWidth x mcuHeight pixels: in one piece on this
// thread when it is smaller than kBandsFromPixels or only one core is there, else in bands on up to
// `threads` threads (0: one per core), the caller's thread among them. Empty when any band fails, when
// a band's headers differ from the first one's, or when memory or threads run out.
JpegBytes EncodeInBands(int width, int height, int mcuWidth, int mcuHeight, const BandEncoder& encode,
                        unsigned threads = 0);

// Pictures from this many pixels on are encoded in bands: below it, starting threads costs more than
// the second core saves.
inline constexpr long long kBandsFromPixels = 1'000'000;

// One band of rows in memory, as a producer leaves it for the band encoder: the first row of each of
// up to three planes, and the distance between rows.
struct BandPlanes {
    std::array<std::uint8_t*, 3> rows{};
    std::array<std::size_t, 3> strides{};
};

// The shape of one plane of a band: bytes between rows, and how many picture rows make one row of the
// plane (1; 2 for the chroma planes of 4:2:0).
struct PlaneShape {
    std::size_t stride = 0;
    int rowsPerRow = 1;
};

// Fills the band with the picture's rows [top, top + rows); called on the caller's thread, band after
// band from the top. False stops the encoding.
using BandFiller = std::function<bool(const BandPlanes& band, int top, int rows)>;
// The JPEG of a band that the filler made, as BandEncoder's.
using FilledBandEncoder =
    std::function<JpegBytes(void* compressor, const BandPlanes& band, int top, int rows)>;

// Encodes a picture that `fill` delivers from the top a band at a time, so that the picture is never
// held whole: bands of a kStreamBandsPerPicture-th of it, within kStreamBandBytes / 32 and
// kStreamBandBytes (and at least two a thread), at most one per thread
// and one more in memory at a time, encoded on up to `threads` threads (0: one per core) while the
// caller's thread fills the next; the filler's thread encodes too when every band is taken. A picture
// below kBandsFromPixels is one band. Empty when the filler or an encoding fails, or memory or
// threads run out.
JpegBytes EncodeStreamed(int width, int height, int mcuWidth, int mcuHeight,
                         std::span<const PlaneShape> planes, const BandFiller& fill,
                         const FilledBandEncoder& encode, unsigned threads = 0);

// Bands of these sizes keep the few of them in memory at a time near a tenth of the picture, while
// each is still tens of thousands of pixels, which makes the cost of starting a band negligible.
inline constexpr std::size_t kStreamBandBytes = std::size_t{2} << 20;
inline constexpr std::size_t kStreamBandsPerPicture = 32;

// Joins bands that EncodeInBands' encoder made (all but the last `restartRows` MCU rows high, of a
// picture `height` rows high and `mcusPerRow` MCUs wide) into one file. Empty when the bands do not
// fit together. Exposed for the tests.
JpegBytes JoinJpegBands(const std::vector<JpegBytes>& bands, int height, int restartRows, int mcusPerRow);

} // namespace ovrano
