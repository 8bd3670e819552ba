// A baseline JPEG encoded in horizontal bands on all cores and joined into one file.
//
// Each band is whole MCU rows of the picture, encoded as a JPEG of its own with the same settings;
// the bands' entropy-coded data is joined behind the first band's headers with restart markers between
// the bands, and a restart interval of one band. A restart resets the DC predictors just as the start
// of a band's own scan does, and the downsampler never looks across an MCU row, so the joined file
// decodes to exactly the pixels of the same picture encoded in one piece.
#pragma once

#include "payload/image/JpegBytes.h"

#include <functional>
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

// Joins bands that EncodeInBands' encoder made (all but the last `restartRows` MCU rows high, of a
// picture `height` rows high and `mcusPerRow` MCUs wide) into one file. Empty when the bands do not
// fit together. Exposed for the tests.
JpegBytes JoinJpegBands(const std::vector<JpegBytes>& bands, int height, int restartRows, int mcusPerRow);

} // namespace ovrano
