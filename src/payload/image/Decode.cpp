/*
 * Picks the JPEG, PNG or BMP decoder by the format sniffed from the bytes and passes its result on
 * unchanged; any other format gives nullopt without being decoded.
 */
#include "payload/image/Decode.h"

#include "payload/image/Codecs.h"
#include "payload/image/Sniff.h"

namespace ovrano {

std::optional<RgbImage> DecodeImage(const std::uint8_t* data, std::size_t size) {
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
        return DecodeJpeg(data, size);
    case ImageFormat::Png:
        return DecodePng(data, size);
    case ImageFormat::Bmp:
        return DecodeBmp(data, size);
    default: // the others are read for the payload only
        break;
    }
    return std::nullopt;
}

} // namespace ovrano
