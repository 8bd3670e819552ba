#include "payload/image/Sniff.h"

#include "payload/image/ByteReader.h"
#include "payload/image/JpegSegments.h"

#include <cstring>

namespace ovrano {

namespace {

std::optional<ImageSize> JpegSize(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    for (auto segment = NextJpegSegment(bytes, 2); segment;
         segment = NextJpegSegment(bytes, segment->End())) {
        if (!segment->IsFrameHeader()) {
            continue;
        }
        // Precision, then height and width.
        if (segment->length < 7 || segment->body.size() < 5) {
            return std::nullopt;
        }
        const ImageSize result{BigEndian16(segment->body.data() + 3), BigEndian16(segment->body.data() + 1)};
        if (result.width == 0 || result.height == 0) {
            return std::nullopt;
        }
        return result;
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
