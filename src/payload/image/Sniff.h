// What a picture is, told from its first bytes without decoding it: the format by its signature, and
// the pixel size its header declares, so that a picture over a pixel limit is refused before any
// pixel memory is allocated.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace ovrano {

enum class ImageFormat { Unknown, Jpeg, Png, Bmp };
ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size);

struct ImageSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

// nullopt when the data is none of the three formats or its header is cut short or declares no size.
std::optional<ImageSize> PeekImageSize(const std::uint8_t* data, std::size_t size);

} // namespace ovrano
