/*
 * Turns a picture file into a small upright RGB buffer for display. ReadPicturePixels loads the
 * file, Decode picks a decoder by content and pairs the pixels with an orientation, and the
 * scaling loop then walks the picture in upright coordinates, asking StoredPoint where each one
 * lies in the pixels as stored. Turning and shrinking thus happen in one pass, without a turned
 * full-size copy. Nothing is kept between calls.
 */
#include "core/PicturePixels.h"

#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/Limits.h"
#include "payload/image/Sniff.h"

#include <algorithm>
#include <new>

namespace ovrano {
namespace {

// DecodeImage yields bare pixels, so the orientation of a JPEG or PNG is read from the same bytes
// in a second step; the other decoders return pixels and orientation together.
std::optional<OrientedImage> Decode(const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* data = bytes.data();
    const std::size_t size = bytes.size();
    switch (SniffImageFormat(data, size)) {
    case ImageFormat::Jpeg:
    case ImageFormat::Png:
    case ImageFormat::Bmp: {
        std::optional<RgbImage> image = DecodeImage(data, size);
        if (!image) {
            return std::nullopt;
        }
        const ImageFormat format = SniffImageFormat(data, size);
        // A BMP takes the last branch and counts as upright.
        const Orientation orientation = format == ImageFormat::Jpeg  ? ReadJpegOrientation(data, size)
                                        : format == ImageFormat::Png ? ReadPngOrientation(data, size)
                                                                     : Orientation::Upright;
        return OrientedImage{std::move(*image), orientation};
    }
    case ImageFormat::Webp:
        return DecodeWebp(data, size);
    case ImageFormat::Heif:
        return DecodeHeif(data, size);
    case ImageFormat::Gif:
        return DecodeGif(data, size);
    case ImageFormat::Tiff:
        return DecodeTiff(data, size);
    case ImageFormat::Unknown:
        break;
    }
    return std::nullopt;
}

// Where the shown pixel (x, y) lies in the stored picture of width w and height h, as Exif numbers the
// orientations.
void StoredPoint(Orientation orientation, int w, int h, int x, int y, int& sx, int& sy) {
    // The last four cases swap the axes, so there x runs over h and y over w. With w = 4, h = 3
    // and Turned90 the shown picture is 3 x 4: its (0, 0) comes from stored (0, 2) and its (2, 3)
    // from stored (3, 0).
    switch (orientation) {
    case Orientation::Mirrored:
        sx = w - 1 - x, sy = y;
        return;
    case Orientation::Turned180:
        sx = w - 1 - x, sy = h - 1 - y;
        return;
    case Orientation::Flipped:
        sx = x, sy = h - 1 - y;
        return;
    case Orientation::Transposed:
        sx = y, sy = x;
        return;
    case Orientation::Turned90:
        sx = y, sy = h - 1 - x;
        return;
    case Orientation::Transversed:
        sx = w - 1 - y, sy = h - 1 - x;
        return;
    case Orientation::Turned270:
        sx = w - 1 - y, sy = x;
        return;
    default:
        sx = x, sy = y;
        return;
    }
}

} // namespace

std::optional<PicturePixels> ReadPicturePixels(FileSystem& fileSystem, const std::string& path, int maxWidth,
                                               int maxHeight) {
    // A bound below 1 would also give the clamps below an upper limit under their lower one, which
    // std::clamp does not allow.
    if (maxWidth < 1 || maxHeight < 1) {
        return std::nullopt;
    }
    // Running out of memory while reading, decoding or scaling counts as a failure like the
    // others; other exceptions pass through.
    try {
        const FileContents contents = fileSystem.ReadFile(path, kMaxFileBytes, AtLink::kFollow);
        if (contents.status != FsStatus::kOk) {
            return std::nullopt;
        }
        const std::optional<OrientedImage> decoded = Decode(contents.bytes);
        // The scale divides by both sides, so neither may be zero.
        if (!decoded || decoded->image.width < 1 || decoded->image.height < 1) {
            return std::nullopt;
        }
        const RgbImage& stored = decoded->image;
        const Orientation orientation = decoded->orientation;
        PicturePixels shown;
        const bool swaps = SwapsAxes(orientation);
        shown.fullWidth = swaps ? stored.height : stored.width;
        shown.fullHeight = swaps ? stored.width : stored.height;
        // The largest size within the bound with the picture's aspect, in whole pixels.
        const double scale =
            std::min({1.0, double(maxWidth) / shown.fullWidth, double(maxHeight) / shown.fullHeight});
        // 4000 x 3000 within 1000 x 500 gives scale 1/6 and 667 x 500. The lower limit keeps a
        // thin side alive: 5000 x 2 within 100 x 100 would round to height 0 and becomes 1.
        shown.width = std::clamp(int(shown.fullWidth * scale + 0.5), 1, std::min(maxWidth, shown.fullWidth));
        shown.height =
            std::clamp(int(shown.fullHeight * scale + 0.5), 1, std::min(maxHeight, shown.fullHeight));
        shown.rgb.resize(std::size_t(shown.width) * std::size_t(shown.height) * 3);
        for (int y = 0; y < shown.height; ++y) {
            // The rows and columns of the whole upright picture that this pixel covers.
            const int top = int(std::int64_t(y) * shown.fullHeight / shown.height);
            const int bottom = std::max(top + 1, int(std::int64_t(y + 1) * shown.fullHeight / shown.height));
            for (int x = 0; x < shown.width; ++x) {
                const int left = int(std::int64_t(x) * shown.fullWidth / shown.width);
                const int right =
                    std::max(left + 1, int(std::int64_t(x + 1) * shown.fullWidth / shown.width));
                std::uint64_t sum[3] = {0, 0, 0};
                for (int fy = top; fy < bottom; ++fy) {
                    for (int fx = left; fx < right; ++fx) {
                        int sx = 0, sy = 0;
                        StoredPoint(orientation, stored.width, stored.height, fx, fy, sx, sy);
                        const std::uint8_t* pixel = &stored.pixels[(std::size_t(sy) * stored.width + sx) * 3];
                        sum[0] += pixel[0], sum[1] += pixel[1], sum[2] += pixel[2];
                    }
                }
                const std::uint64_t count = std::uint64_t(bottom - top) * std::uint64_t(right - left);
                std::uint8_t* out = &shown.rgb[(std::size_t(y) * shown.width + x) * 3];
                for (int c = 0; c < 3; ++c) {
                    // Adding half the count rounds to the nearest value: a sum of 11 over 4 pixels
                    // gives 13 / 4 = 3.
                    out[c] = std::uint8_t((sum[c] + count / 2) / count);
                }
            }
        }
        return shown;
    } catch (const std::bad_alloc&) {
        return std::nullopt;
    }
}

} // namespace ovrano
