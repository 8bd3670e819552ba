#include "payload/image/Encode.h"

#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/Sniff.h"

namespace ovrano {

JpegBytes EncodePictureAsJpeg(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
        return TranscodeJpeg(data, size, ReadJpegOrientation(data, size));
    case ImageFormat::Png:
        if (const auto image = DecodePng(data, size)) {
            return EncodeRgbAsJpeg(*image, ReadPngOrientation(data, size));
        }
        return {};
    case ImageFormat::Bmp:
        if (const auto frame = FindStoredBgrFrame(data, size)) {
            return EncodeStoredBgrAsJpeg(*frame);
        }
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
    return {jpeg.data.get(), jpeg.data.get() + jpeg.size};
}

} // namespace ovrano
