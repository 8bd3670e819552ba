// Decoding of JPEG, PNG and BMP pictures held in memory, for the payload and for the reference face
// service. Every decoder is bounded: a header that claims more pixels than Limits.h allows, or more
// than the input can hold, is refused before any pixel memory is allocated.
#pragma once

#include "payload/image/RgbImage.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovrano {

// Decodes a JPEG, PNG or BMP picture (told by its signature) to RGB, with alpha composited onto
// white. nullopt on any failure. A JPEG whose scan data is cut short or damaged still decodes, with
// the missing part filled in by the decoder, as most viewers show it; a JPEG whose header is damaged
// does not. In a BMP, pixels that RLE data skips are white, and a 32-bit alpha channel that is zero
// throughout is taken as padding.
std::optional<RgbImage> DecodeImage(const std::uint8_t* data, std::size_t size);

} // namespace ovrano
