// PNG decoding through libpng's simplified API, which keeps libpng's longjmp error handling inside
// the library and composites alpha onto the background that we give it.
#include "payload/image/Codecs.h"
#include "payload/image/Limits.h"

#include <cstring>
#include <png.h>

namespace ovrano {

namespace {

// Deflate turns at most 258 bytes into one match of two or more bits; 1032 is its ratio limit.
constexpr std::uint64_t kMaxDeflateRatio = 1032;

struct PngImageFree {
    void operator()(png_image* image) const { png_image_free(image); }
};

// The least number of filtered bytes that the header's frame needs; a file that could not inflate to
// this is a bomb, whatever it claims.
std::uint64_t MinimumRawBytes(const std::uint8_t* data, std::size_t size, std::uint64_t width,
                              std::uint64_t height) {
    if (size < 26 || std::memcmp(data + 12, "IHDR", 4) != 0) {
        return 0;
    }
    const unsigned depth = data[24];
    unsigned channels = 1;
    switch (data[25]) {
    case 2:
        channels = 3;
        break;
    case 4:
        channels = 2;
        break;
    case 6:
        channels = 4;
        break;
    default:
        break;
    }
    const std::uint64_t rowBytes = (width * depth * channels + 7) / 8;
    return height * (1 + rowBytes);
}

} // namespace

std::optional<RgbImage> DecodePng(const std::uint8_t* data, std::size_t size) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, data, size)) {
        return std::nullopt;
    }
    const std::unique_ptr<png_image, PngImageFree> guard(&image);
    if (!FitsImageLimits(image.width, image.height) ||
        MinimumRawBytes(data, size, image.width, image.height) > kMaxDeflateRatio * size) {
        return std::nullopt;
    }
    // 16-bit samples without colour information are sRGB, as every viewer takes them; libpng would
    // otherwise read them as linear light and brighten them.
    image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    image.format = PNG_FORMAT_RGB;
    RgbImage out{static_cast<int>(image.width), static_cast<int>(image.height),
                 std::vector<std::uint8_t>(std::size_t{image.width} * image.height * 3)};
    const png_color white{255, 255, 255};
    if (!png_image_finish_read(&image, &white, out.pixels.data(), 0, nullptr)) {
        return std::nullopt;
    }
    return out;
}

} // namespace ovrano
