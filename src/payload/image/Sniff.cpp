#include "payload/image/Sniff.h"

#include <algorithm>
#include <cstring>

namespace ovrano {

namespace {

std::uint32_t BigEndian16(const std::uint8_t* p) {
    return (p[0] << 8) | p[1];
}
std::uint32_t BigEndian32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
}
std::uint32_t LittleEndian16(const std::uint8_t* p) {
    return p[0] | (p[1] << 8);
}
std::uint32_t LittleEndian32(const std::uint8_t* p) {
    return p[0] | (p[1] << 8) | (p[2] << 16) | (std::uint32_t{p[3]} << 24);
}

std::optional<ImageSize> JpegSize(const std::uint8_t* data, std::size_t size) {
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF) {
            return std::nullopt;
        }
        const std::uint8_t marker = data[pos + 1];
        if (marker == 0xFF) { // fill byte
            ++pos;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) { // no length field
            pos += 2;
            continue;
        }
        const std::size_t length = BigEndian16(data + pos + 2);
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            if (length < 7 || pos + 9 > size) {
                return std::nullopt;
            }
            const ImageSize result{BigEndian16(data + pos + 7), BigEndian16(data + pos + 5)};
            if (result.width == 0 || result.height == 0) {
                return std::nullopt;
            }
            return result;
        }
        // A length below 2 counts no bytes of its own: the decoder reads on right after it.
        pos += 2 + std::max<std::size_t>(length, 2);
    }
    return std::nullopt;
}

std::optional<ImageSize> PngSize(const std::uint8_t* data, std::size_t size) {
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return std::nullopt;
    }
    return ImageSize{BigEndian32(data + 16), BigEndian32(data + 20)};
}

std::optional<ImageSize> BmpSize(const std::uint8_t* data, std::size_t size) {
    if (size < 26) {
        return std::nullopt;
    }
    if (LittleEndian32(data + 14) == 12) { // OS/2 core header with 16-bit sizes
        return ImageSize{LittleEndian16(data + 18), LittleEndian16(data + 20)};
    }
    const auto width = static_cast<std::int32_t>(LittleEndian32(data + 18));
    const auto height = static_cast<std::int32_t>(LittleEndian32(data + 22)); // negative: top-down rows
    const auto magnitude = [](std::int32_t v) {
        return v < 0 ? 0u - static_cast<std::uint32_t>(v) : static_cast<std::uint32_t>(v);
    };
    return ImageSize{magnitude(width), magnitude(height)};
}

} // namespace

ImageFormat SniffImageFormat(const std::uint8_t* data, std::size_t size) {
    if (size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return ImageFormat::Jpeg;
    }
    if (size >= 8 && std::memcmp(data, "\x89PNG\r\n\x1a\n", 8) == 0) {
        return ImageFormat::Png;
    }
    if (size >= 2 && data[0] == 'B' && data[1] == 'M') {
        return ImageFormat::Bmp;
    }
    return ImageFormat::Unknown;
}

std::optional<ImageSize> PeekImageSize(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
        return JpegSize(data, size);
    case ImageFormat::Png:
        return PngSize(data, size);
    case ImageFormat::Bmp:
        return BmpSize(data, size);
    case ImageFormat::Unknown:
        break;
    }
    return std::nullopt;
}

} // namespace ovrano
