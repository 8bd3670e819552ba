// Format detection and the public decode and encode entry points.
#include "payload/Codecs.h"

#include <cstring>

namespace ovrano {

// The side checks run before the product, which keeps it at 30000 x 30000 at most, far below
// 64-bit overflow. 16320 x 12240 (199,756,800 pixels) passes; 20000 x 10001 (200,020,000) does
// not.
bool FitsImageLimits(std::uint64_t width, std::uint64_t height) {
    return width > 0 && height > 0 && width <= kMaxImageSide && height <= kMaxImageSide &&
           width * height <= kMaxImagePixels;
}

// Each size test comes before the bytes are touched, so empty or short input is Unknown, not an
// overread.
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

std::optional<RgbImage> DecodeImage(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
        return DecodeJpeg(data, size);
    case ImageFormat::Png:
        return DecodePng(data, size);
    case ImageFormat::Bmp:
        return DecodeBmp(data, size);
    case ImageFormat::Unknown:
        break;
    }
    return std::nullopt;
}

// A JPEG gets its result from TranscodeJpeg alone: if that fails, the RGB path below is not tried.
JpegBytes EncodePictureAsJpeg(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
        return TranscodeJpeg(data, size);
    case ImageFormat::Bmp:
        if (const auto frame = FindStoredBgrFrame(data, size)) {
            return EncodeStoredBgrAsJpeg(*frame);
        }
        // A BMP without such a frame joins PNG on the RGB path.
        break;
    default:
        break;
    }
    const auto image = DecodeImage(data, size);
    return image ? EncodeRgbAsJpeg(*image) : JpegBytes{};
}

std::vector<std::uint8_t> EncodeAsJpeg(const std::uint8_t* data, std::size_t size) {
    const JpegBytes jpeg = EncodePictureAsJpeg(data, size);
    if (!jpeg.data) {
        return {};
    }
    // Copies the bytes, since `jpeg` goes away on return.
    return {jpeg.data.get(), jpeg.data.get() + jpeg.size};
}

} // namespace ovrano
