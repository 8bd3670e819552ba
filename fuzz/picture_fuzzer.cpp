// Any bytes as a picture file: the JPEG, PNG and BMP decoders behind the payload and the face service,
// and the WebP, HEIF, GIF and TIFF ones that only the payload has.
#include "FramedPictures.h"
#include "FuzzSupport.h"
#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/Limits.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace {

void Check(const ovrano::RgbImage& image) {
    using namespace ovrano;
    FUZZ_CHECK(image.width > 0 && image.height > 0);
    FUZZ_CHECK(static_cast<std::uint64_t>(image.width) <= kMaxImageSide &&
               static_cast<std::uint64_t>(image.height) <= kMaxImageSide);
    FUZZ_CHECK(image.pixels.size() == static_cast<std::size_t>(image.width) * image.height * 3);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace ovrano;
    if (const auto image = DecodeImage(data, size)) {
        Check(*image);
    }
    if (fuzz::ClaimsTooLargeAWholeFrame(data, size)) {
        return 0;
    }
    // Each reader gets what the payload gives it: a file that its first bytes say is of its format
    // (libwebp, for one, would also take a bare bitstream that no picture file holds).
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
    if (other) {
        Check(other->image);
    }
    return 0;
}
