// The pixel size that a JPEG, PNG or BMP picture declares in its header, read without decoding it, so
// that a picture over the service's pixel limit is refused before any pixel memory is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovrano::faced {

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// nullopt when the data is none of the three formats or its header is cut short or declares no size.
std::optional<ImageSize> PeekImageSize(const std::uint8_t* data, std::size_t size);

} // namespace ovrano::faced
