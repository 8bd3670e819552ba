/*
 * Gives no image whatever the input, and reads none of it.
 */
#include "Codecs.h"

std::optional<RgbImage> DecodeBmp(const std::uint8_t*, std::size_t) {
    return std::nullopt;
}
