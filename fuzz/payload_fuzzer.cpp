// Any bytes as the picture file of a detection request: reading, decoding, JPEG re-encoding, Base64 and
// form encoding. A payload, when there is one, holds only letters, digits and escapes, and carries a
// JPEG of the picture's size.
#include "FramedPictures.h"
#include "FuzzSupport.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/Sniff.h"
#include "support/PictureBytes.h"

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <utility>

namespace ovrano {
namespace {

// The size of the picture as decoded: by the face service's decoders, or by those that only the payload
// has.
std::optional<std::pair<int, int>> DecodedSize(const std::uint8_t* data, std::size_t size) {
    if (const auto image = DecodeImage(data, size)) {
        return std::pair{image->width, image->height};
    }
    std::optional<OrientedImage> other;
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Webp:
        other = DecodeWebp(data, size);
        break;
    case ImageFormat::Heif:
        other = DecodeHeif(data, size);
        break;
    case ImageFormat::Gif:
        other = DecodeGif(data, size);
        break;
    case ImageFormat::Tiff:
        other = DecodeTiff(data, size);
        break;
    default:
        break;
    }
    if (!other) {
        return std::nullopt;
    }
    return std::pair{other->image.width, other->image.height};
}

void FuzzOne(const std::uint8_t* data, std::size_t size) {
    if (fuzz::ClaimsTooLargeAWholeFrame(data, size)) {
        return;
    }
    static const std::string path = fuzz::ScratchFolder() + "/picture";
    {
        std::ofstream file(path, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
        FUZZ_CHECK(file.good());
    }
    const std::string payload = GetBase64ImgA(path);
    if (payload.empty()) {
        return;
    }
    FUZZ_CHECK(payload.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789%") ==
               std::string::npos);
    const auto base64 = FormDecode(payload);
    FUZZ_CHECK(base64.has_value());
    const auto jpeg = Base64Decode(*base64);
    FUZZ_CHECK(jpeg.has_value());
    const auto sent = DecodeImage(jpeg->data(), jpeg->size());
    const auto original = DecodedSize(data, size);
    FUZZ_CHECK(sent.has_value() && original.has_value());
    // An orientation tag may turn the picture a quarter.
    const auto [width, height] = *original;
    FUZZ_CHECK((sent->width == width && sent->height == height) ||
               (sent->width == height && sent->height == width));
}

} // namespace
} // namespace ovrano

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ovrano::FuzzOne(data, size);
    return 0;
}
