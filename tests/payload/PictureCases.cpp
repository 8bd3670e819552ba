/*
 * Builds a table of small JPEG, PNG and BMP files, each paired with the four quadrant colours that
 * a reader should show for it. Each helper picks the colours, has a fixture builder encode them in
 * one variant of its format, and works out the expected result separately. Where alpha counts, a
 * fully transparent quadrant is expected white while the file keeps the original colour beneath.
 * PictureCases lists the variants by name, and a new one usually needs only another line there.
 */
#include "payload/PictureCases.h"

#include <png.h>
#include <turbojpeg.h>

namespace ovrano {

namespace {

// A 24-bit row takes 195 bytes and is padded to 196, as BMP rows end on a multiple of four.
constexpr int kWidth = 65; // odd, so that BMP rows need padding
constexpr int kHeight = 64;

Quadrants Picture(std::array<Rgb, 4> colours) {
    return Quadrants{kWidth, kHeight, colours};
}

// The three channels differ within each colour, so swapping two of them always changes it.
const std::array<Rgb, 4> kRich{{{200, 30, 60}, {20, 180, 90}, {40, 60, 220}, {250, 240, 10}}};
// Channels at 0 or 255 only, exact in any mask width.
const std::array<Rgb, 4> kPure{{{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}}};
// Multiples of 85 are exact at 2 bits (0, 1, 2, 3) and at 4 bits (0, 5, 10, 15) as well as at 8
// and 16.
const std::array<Rgb, 4> kGreys{{{0, 0, 0}, {85, 85, 85}, {170, 170, 170}, {255, 255, 255}}};
constexpr Rgb kWhite{255, 255, 255};

std::vector<Rgb> Palette(std::size_t size) {
    std::vector<Rgb> palette(size);
    for (std::size_t i = 0; i < size; ++i) {
        // The casts keep the low byte, so index 5 gives 196, 246 and 232. The multipliers are odd,
        // so up to 256 entries no two indexes share a value in any channel, and a wrong index
        // always shows.
        palette[i] = {static_cast<std::uint8_t>(i * 37 + 11), static_cast<std::uint8_t>(255 - i * 53),
                      static_cast<std::uint8_t>(i * 97 + 3)};
    }
    return palette;
}

// An indexed BMP whose quadrant q uses palette index indices[q].
PictureCase Indexed(std::string name, std::uint32_t headerSize, int bits, std::uint32_t compression,
                    std::array<std::uint8_t, 4> indices, bool topDown = false) {
    // 1, 4 and 8 bits give 2, 16 and 256 colours, and every entry of `indices` must be below that
    // number.
    const std::vector<Rgb> palette = Palette(std::size_t{1} << bits);
    Quadrants expected =
        Picture({palette[indices[0]], palette[indices[1]], palette[indices[2]], palette[indices[3]]});
    // A negative height in the header marks rows stored from the top. The packer gets the positive
    // height and a separate flag, and the two must agree.
    BmpParts parts =
        Bmp(headerSize, kWidth, topDown ? -kHeight : kHeight, static_cast<std::uint16_t>(bits), compression);
    parts.palette = palette;
    auto index = [&](int x, int y) { return indices[expected.At(x, y)]; };
    // Compression 1 is RLE8 and 2 is RLE4. The run-length encoder isn't told about `topDown`, so
    // that flag is for uncompressed cases only.
    parts.pixelData = compression == 0 ? PackBmpRows(kWidth, kHeight, bits, topDown, index)
                                       : EncodeRle(kWidth, kHeight, compression == 2, index);
    return {std::move(name), BuildBmp(parts), expected};
}

// Scales each 8-bit channel to the width of its mask, shifts it into place and joins the four into
// one pixel.
std::uint32_t Pack(const Rgb& c, const std::array<std::uint32_t, 4>& masks, std::uint8_t alpha) {
    auto place = [](unsigned value, std::uint32_t mask) -> std::uint32_t {
        // A channel without a mask adds nothing, and counting the trailing zeros of 0 would be
        // undefined.
        if (mask == 0) {
            return 0;
        }
        const int shift = __builtin_ctz(mask);
        const std::uint32_t max = mask >> shift;
        // Adding 127 rounds to the nearest step. For mask 0x07E0 the shift is 5 and the maximum
        // 63, so 255 becomes 0x07E0. In a 5-bit channel 200 becomes 24.
        return ((value * max + 127) / 255) << shift;
    };
    return place(c[0], masks[0]) | place(c[1], masks[1]) | place(c[2], masks[2]) | place(alpha, masks[3]);
}

// A 16 or 32-bit BMP; `alphas` per quadrant; quadrants with alpha 0 are expected white when
// `alphaCounts`.
PictureCase Packed(std::string name, std::uint32_t headerSize, int bits, std::uint32_t compression,
                   std::array<std::uint32_t, 4> masks, bool masksAfterHeader,
                   std::array<std::uint8_t, 4> alphas, bool alphaCounts,
                   const std::array<Rgb, 4>& colours = kPure) {
    Quadrants expected = Picture(colours);
    // Without `alphaCounts` a zero alpha is only padding: bmp32_padding_byte stores 0 in every
    // quadrant and still expects its full colours.
    if (alphaCounts) {
        for (std::size_t q = 0; q < 4; ++q) {
            if (alphas[q] == 0) {
                expected.colours[q] = kWhite;
            }
        }
    }
    BmpParts parts = Bmp(headerSize, kWidth, kHeight, static_cast<std::uint16_t>(bits), compression);
    // Compression 6 puts four masks after the header, and other values put three, without alpha.
    if (masksAfterHeader) {
        parts.masksAfterHeader.assign(masks.begin(), masks.begin() + (compression == 6 ? 4 : 3));
    } else if (headerSize >= 108) {
        parts.masksInHeader = masks;
    }
    // BI_RGB pixels use the fixed layouts whatever the header says.
    const std::array<std::uint32_t, 4> layout =
        compression != 0 ? masks
        : bits == 16     ? std::array<std::uint32_t, 4>{0x7C00, 0x03E0, 0x001F, 0}
                         : std::array<std::uint32_t, 4>{0xFF0000, 0xFF00, 0xFF, 0xFF000000};
    parts.pixelData = PackBmpRows(kWidth, kHeight, bits, false, [&](int x, int y) {
        const int q = expected.At(x, y);
        return Pack(colours[q], layout, alphas[q]);
    });
    return {std::move(name), BuildBmp(parts), expected};
}

PictureCase Bmp24(std::string name, std::uint32_t headerSize, bool topDown) {
    const Quadrants expected = Picture(kRich);
    BmpParts parts = Bmp(headerSize, kWidth, topDown ? -kHeight : kHeight, 24);
    parts.pixelData = PackBmpRows(kWidth, kHeight, 24, topDown, [&](int x, int y) {
        const Rgb& c = kRich[expected.At(x, y)];
        // Blue goes into the low byte and red into the high one: {200, 30, 60} becomes 0xC81E3C.
        return std::uint32_t{c[2]} | (std::uint32_t{c[1]} << 8) | (std::uint32_t{c[0]} << 16);
    });
    return {std::move(name), BuildBmp(parts), expected};
}

PictureCase Png(std::string name, int colourType, int bitDepth, bool interlaced,
                std::array<std::uint16_t, 4> alphas = {65535, 65535, 65535, 65535}) {
    const bool grey = colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA;
    std::array<Rgb, 4> colours = grey ? kGreys : kRich;
    // One bit has no level for 85 or 170, so only black and white are used here.
    if (grey && bitDepth == 1) {
        colours = {Rgb{0, 0, 0}, kWhite, kWhite, Rgb{0, 0, 0}};
    }
    Quadrants source = Picture(colours);
    // Only the expected copy turns white below. `source` keeps its colours, so a reader that
    // ignores alpha shows them and fails the case.
    Quadrants expected = source;
    for (std::size_t q = 0; q < 4; ++q) {
        if (alphas[q] == 0) {
            expected.colours[q] = kWhite;
        }
    }
    return {std::move(name), MakePng(source, colourType, bitDepth, interlaced, alphas), expected};
}

PictureCase Jpeg(std::string name, int subsamp) {
    // A greyscale JPEG drops the colours, so only greys can be expected back from it.
    const Quadrants picture = Picture(subsamp == TJSAMP_GRAY ? kGreys : kRich);
    return {std::move(name), MakeJpeg(picture, subsamp), picture, 8};
}

} // namespace

std::vector<PictureCase> PictureCases() {
    // The masks are in the order red, green, blue, alpha, and 0 means that the format has no such
    // channel.
    constexpr std::array<std::uint32_t, 4> k565{0xF800, 0x07E0, 0x001F, 0};
    constexpr std::array<std::uint32_t, 4> k101010{0x3FF00000, 0x000FFC00, 0x000003FF, 0};
    constexpr std::array<std::uint32_t, 4> kArgb{0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    constexpr std::array<std::uint32_t, 4> kRgba{0xFF000000, 0x00FF0000, 0x0000FF00, 0x000000FF};
    constexpr std::array<std::uint32_t, 4> k4444{0x0F00, 0x00F0, 0x000F, 0xF000};
    constexpr std::array<std::uint8_t, 4> kOpaque{255, 255, 255, 255};
    constexpr std::array<std::uint8_t, 4> kNoAlpha{0, 0, 0, 0};
    // Only quadrant 1 is transparent, so one file checks both white filling and untouched colours.
    constexpr std::array<std::uint8_t, 4> kHole{255, 0, 255, 255};
    return {
        Jpeg("jpeg_444", TJSAMP_444),
        Jpeg("jpeg_422", TJSAMP_422),
        Jpeg("jpeg_420", TJSAMP_420),
        Jpeg("jpeg_440", TJSAMP_440),
        Jpeg("jpeg_411", TJSAMP_411),
        Jpeg("jpeg_grey", TJSAMP_GRAY),
        Png("png_rgb8", PNG_COLOR_TYPE_RGB, 8, false),
        Png("png_rgb16", PNG_COLOR_TYPE_RGB, 16, false),
        Png("png_rgba8_hole", PNG_COLOR_TYPE_RGB_ALPHA, 8, false, {65535, 0, 65535, 65535}),
        Png("png_rgba16_hole", PNG_COLOR_TYPE_RGB_ALPHA, 16, false, {65535, 65535, 0, 65535}),
        Png("png_grey1", PNG_COLOR_TYPE_GRAY, 1, false),
        Png("png_grey2", PNG_COLOR_TYPE_GRAY, 2, false),
        Png("png_grey4", PNG_COLOR_TYPE_GRAY, 4, false),
        Png("png_grey8", PNG_COLOR_TYPE_GRAY, 8, false),
        Png("png_grey16", PNG_COLOR_TYPE_GRAY, 16, false),
        Png("png_grey_alpha_hole", PNG_COLOR_TYPE_GRAY_ALPHA, 8, false, {0, 65535, 65535, 65535}),
        Png("png_palette2_hole", PNG_COLOR_TYPE_PALETTE, 2, false, {65535, 65535, 65535, 0}),
        Png("png_palette8", PNG_COLOR_TYPE_PALETTE, 8, false),
        Png("png_rgb8_interlaced", PNG_COLOR_TYPE_RGB, 8, true),
        Png("png_palette4_interlaced", PNG_COLOR_TYPE_PALETTE, 4, true),
        Png("png_rgba16_interlaced_hole", PNG_COLOR_TYPE_RGB_ALPHA, 16, true, {65535, 0, 65535, 65535}),
        Png("png_grey16_interlaced", PNG_COLOR_TYPE_GRAY, 16, true),
        Indexed("bmp1", 40, 1, 0, {0, 1, 1, 0}),
        Indexed("bmp4", 40, 4, 0, {2, 5, 9, 15}),
        Indexed("bmp8", 40, 8, 0, {7, 60, 130, 255}),
        Indexed("bmp8_top_down", 40, 8, 0, {7, 60, 130, 255}, true),
        Indexed("bmp8_core", 12, 8, 0, {1, 2, 3, 200}),
        Indexed("bmp4_core", 12, 4, 0, {15, 0, 7, 8}),
        Indexed("bmp8_v5", 124, 8, 0, {9, 99, 199, 249}),
        Indexed("bmp_rle8", 40, 8, 1, {7, 60, 130, 255}),
        Indexed("bmp_rle4", 40, 4, 2, {2, 5, 9, 15}),
        Packed("bmp16_555", 40, 16, 0, {}, false, kNoAlpha, false),
        Packed("bmp16_565", 40, 16, 3, k565, true, kNoAlpha, false),
        Packed("bmp16_4444_alpha", 40, 16, 6, k4444, true, kHole, true),
        Bmp24("bmp24", 40, false),
        Bmp24("bmp24_top_down", 40, true),
        Bmp24("bmp24_core", 12, false),
        Packed("bmp32_padding_byte", 40, 32, 0, {}, false, kNoAlpha, false, kRich),
        Packed("bmp32_real_alpha", 40, 32, 0, {}, false, kHole, true, kRich),
        Packed("bmp32_opaque_v4", 108, 32, 0, kArgb, false, kOpaque, true, kRich),
        Packed("bmp32_101010", 40, 32, 3, k101010, true, kNoAlpha, false),
        Packed("bmp32_alphabitfields", 40, 32, 6, kRgba, true, kHole, true, kRich),
        Packed("bmp32_v4_alpha_mask", 108, 32, 3, kArgb, false, kHole, true, kRich),
        Packed("bmp32_v5_rgba", 124, 32, 3, kRgba, false, kHole, true, kRich),
        Packed("bmp16_v5_565", 124, 16, 3, k565, false, kNoAlpha, false),
    };
}

} // namespace ovrano
