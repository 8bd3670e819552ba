// Decoding of every supported variant, re-encoding, and the refusal of damaged or oversized input.
#include "payload/ExifFixtures.h"
#include "payload/FormatFixtures.h"
#include "payload/PictureCases.h"
#include "payload/image/Codecs.h"
#include "payload/image/Decode.h"
#include "payload/image/Encode.h"
#include "payload/image/JpegWriter.h"
#include "support/PictureBytes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <turbojpeg.h>
#include <zlib.h>

namespace ovrano {

namespace {

// The size checks come first and are fatal, because the lambda below indexes the pixels without a
// bounds check. A fatal failure leaves only this function, so callers that add steps after it
// would still run them.
void ExpectPicture(const RgbImage& image, const PictureCase& c) {
    ASSERT_EQ(image.width, c.expected.width);
    ASSERT_EQ(image.height, c.expected.height);
    ASSERT_EQ(image.pixels.size(), static_cast<std::size_t>(image.width) * image.height * 3);
    auto at = [&](int x, int y) {
        // Rows are packed without padding, three bytes to a pixel: in a picture 16 wide, pixel (2,
        // 1) starts at (1 * 16 + 2) * 3 = 54.
        const std::size_t i = (static_cast<std::size_t>(y) * image.width + x) * 3;
        return Rgb{image.pixels[i], image.pixels[i + 1], image.pixels[i + 2]};
    };
    if (c.tolerance == 0) {
        // Lossless sources: every pixel, so that a stride or shear fault shows too.
        for (int y = 0; y < image.height; ++y) {
            for (int x = 0; x < image.width; ++x) {
                const Rgb want = c.expected.colours[c.expected.At(x, y)];
                ASSERT_EQ(at(x, y), want) << "at " << x << "," << y;
            }
        }
        return;
    }
    // Lossy sources are compared only at the quadrant centres, since compression blends the
    // colours along the borders between quadrants.
    for (int q = 0; q < 4; ++q) {
        const auto [x, y] = c.expected.Centre(q);
        EXPECT_TRUE(Near(at(x, y), c.expected.colours[q], c.tolerance)) << "quadrant " << q;
    }
}

class DecodeEachVariant : public testing::TestWithParam<PictureCase> {};

TEST_P(DecodeEachVariant, GivesTheQuadrantColours) {
    const PictureCase& c = GetParam();
    const auto image = DecodeImage(c.file.data(), c.file.size());
    ASSERT_TRUE(image);
    ExpectPicture(*image, c);
}

// The encoder's output is a baseline 4:2:0 JPEG of the same picture, or greyscale for a grey JPEG.
TEST_P(DecodeEachVariant, EncodesAsA420Jpeg) {
    const PictureCase& c = GetParam();
    const Bytes jpeg = EncodeAsJpeg(c.file.data(), c.file.size());
    const DecodedJpeg decoded = DecodeJpegBytes(jpeg);
    ASSERT_EQ(decoded.width, c.expected.width);
    ASSERT_EQ(decoded.height, c.expected.height);
    EXPECT_EQ(decoded.subsamp, c.name == "jpeg_grey" ? TJSAMP_GRAY : TJSAMP_420);
    // A source that is already a JPEG must be encoded anew, not handed through unchanged.
    EXPECT_NE(jpeg, c.file);
    for (int q = 0; q < 4; ++q) {
        const auto [x, y] = c.expected.Centre(q);
        // The extra 10 allows for the second lossy step: the case's own tolerance covers only
        // decoding the source.
        EXPECT_TRUE(Near(decoded.At(x, y), c.expected.colours[q], c.tolerance + 10)) << "quadrant " << q;
    }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, DecodeEachVariant, testing::ValuesIn(PictureCases()),
                         [](const auto& info) { return info.param.name; });

// Big enough to fill whole MCUs and chroma blocks at the edge of the frame: pixels of a transcoded
// odd-sized JPEG at its last column and row must not pick up garbage from the padding.
TEST(TranscodeJpeg, OddSizedEdgesKeepTheirColour) {
    for (int subsamp : {TJSAMP_444, TJSAMP_422, TJSAMP_440, TJSAMP_411, TJSAMP_420}) {
        const Rgb colour{90, 140, 200};
        // 33 is one more than a multiple of 8, 16 and 32, and 17 one more than a multiple of 8 and
        // 16. So for each subsampling the last column and the last row are the only real pixels in
        // their MCUs, and the rest is padding. With one flat colour, any change at the edge comes
        // from that padding.
        const Quadrants flat{33, 17, {colour, colour, colour, colour}};
        const Bytes source = MakeJpeg(flat, subsamp);
        const DecodedJpeg out = DecodeJpegBytes(EncodeAsJpeg(source.data(), source.size()));
        ASSERT_EQ(out.width, 33);
        ASSERT_EQ(out.height, 17);
        EXPECT_TRUE(Near(out.At(32, 16), colour, 6)) << subsamp;
        EXPECT_TRUE(Near(out.At(32, 0), colour, 6)) << subsamp;
        EXPECT_TRUE(Near(out.At(0, 16), colour, 6)) << subsamp;
    }
}

// The CRC-32 that PNG uses, worked bit by bit from the lowest bit up, with the register inverted
// at the start and at the end.
std::uint32_t Crc32(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFF;
    for (std::size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) {
            // The subtraction turns the lowest bit into a mask, all ones for 1 and zero for 0, so
            // the polynomial is applied only when a set bit is shifted out.
            crc = (crc >> 1) ^ (0xEDB88320 & (0 - (crc & 1)));
        }
    }
    return ~crc;
}

// Overwrites four bytes in place, highest first, as PNG stores its numbers. The vector must
// already reach at + 4.
void PutBig32(Bytes& b, std::size_t at, std::uint32_t v) {
    b[at] = static_cast<std::uint8_t>(v >> 24);
    b[at + 1] = static_cast<std::uint8_t>(v >> 16);
    b[at + 2] = static_cast<std::uint8_t>(v >> 8);
    b[at + 3] = static_cast<std::uint8_t>(v);
}

// A real PNG whose IHDR claims another size, with a valid CRC, so that only our checks stop it.
Bytes PngClaiming(std::uint32_t width, std::uint32_t height) {
    Bytes png = MakePng(Quadrants{16, 16, {}}, 0 /* grey */, 1, false);
    // The signature takes 8 bytes, and the chunk's length and type 4 each, so the IHDR data starts
    // at 16 with the width, followed by the height at 20.
    PutBig32(png, 16, width);
    PutBig32(png, 20, height);
    // Must come after both sizes are written. The CRC covers the type and the 13 data bytes, 17
    // bytes from offset 12, and is stored right behind them at 12 + 17 = 29.
    PutBig32(png, 29, Crc32(png.data() + 12, 17));
    return png;
}

// Rewrites the size in the baseline frame header and leaves the compressed data as it was, so the
// file claims far more than it holds.
Bytes JpegClaiming(std::uint16_t width, std::uint16_t height) {
    Bytes jpeg = MakeJpeg(Quadrants{16, 16, {}}, TJSAMP_GRAY);
    for (std::size_t i = 2; i + 9 < jpeg.size(); ++i) {
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC0) {
            // After the two marker bytes come a two-byte length and one byte of precision, so the
            // height is at 5 and the width at 7, both high byte first. The loop bound keeps index
            // i + 8 inside the vector.
            jpeg[i + 5] = static_cast<std::uint8_t>(height >> 8);
            jpeg[i + 6] = static_cast<std::uint8_t>(height);
            jpeg[i + 7] = static_cast<std::uint8_t>(width >> 8);
            jpeg[i + 8] = static_cast<std::uint8_t>(width);
            break;
        }
    }
    return jpeg;
}

Bytes BmpClaiming(std::int32_t width, std::int32_t height, std::uint16_t bits, std::uint32_t compression,
                  Bytes data) {
    BmpParts parts = Bmp(40, width, height, bits, compression);
    if (bits <= 8) {
        // Depths up to 8 index a palette, which gets its full 2^bits entries (2, 16 or 256), so
        // that a short palette is not the reason for a refusal.
        parts.palette.assign(std::size_t{1} << bits, Rgb{1, 2, 3});
    }
    // Taken as given, whatever the header claims: 100 bytes may stand behind a picture of 14000 by
    // 14000.
    parts.pixelData = std::move(data);
    return BuildBmp(parts);
}

Bytes Truncated(Bytes bytes, std::size_t keep) {
    // A keep beyond the current size would pad with zeros instead of cutting, so callers pass less
    // than the length.
    bytes.resize(keep);
    return bytes;
}

// Bytes that belong to no segment, between the header's last segment and the start of scan.
Bytes StrayBytesBeforeScan(Bytes jpeg) {
    for (std::size_t i = 2; i + 1 < jpeg.size(); ++i) {
        // 0xFF 0xDA is the start-of-scan marker. Inserting in front of it leaves every earlier
        // segment whole, and the search starts at 2 to step over the start-of-image marker.
        if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
            jpeg.insert(jpeg.begin() + static_cast<std::ptrdiff_t>(i), {0x3E, 0x26, 0x2D});
            break;
        }
    }
    return jpeg;
}

// Works on its own copy, so one good file serves many cases. In the BMP cases offset 14 is the
// header size, 28 the bit count and 30 the compression. In the PNG case offset 30 lies in the
// IHDR's CRC, and the XOR there makes sure that the byte really changes.
Bytes WithByte(Bytes bytes, std::size_t at, std::uint8_t value) {
    bytes[at] = value;
    return bytes;
}

struct BadInput {
    // Also becomes the test's name, so it must be unique and hold only letters, digits and
    // underscores.
    std::string name;
    Bytes bytes;
    friend std::ostream& operator<<(std::ostream& out, const BadInput& input) { return out << input.name; }
};

std::vector<BadInput> BadInputs() {
    const Quadrants picture{64, 64, {Rgb{1, 2, 3}, Rgb{4, 5, 6}, Rgb{7, 8, 9}, Rgb{10, 11, 12}}};
    const Bytes png = MakePng(picture, 2 /* RGB */, 8, false);
    const Bytes jpeg = MakeJpeg(picture, TJSAMP_420);
    BmpParts bmp24 = Bmp(40, 64, 64, 24);
    bmp24.pixelData = PackBmpRows(64, 64, 24, false, [](int x, int y) { return std::uint32_t(x * y); });
    const Bytes bmp = BuildBmp(bmp24);
    // A fixed seed, so the noise is the same in every run and a failure can be repeated.
    std::mt19937 random(7);
    Bytes noise(4000);
    for (auto& b : noise) {
        b = static_cast<std::uint8_t>(random());
    }
    Bytes jpegNoise = noise;
    // Only the signature is put right, so that the file is taken for this format and the noise
    // reaches its parser instead of being refused as unknown.
    jpegNoise[0] = 0xFF, jpegNoise[1] = 0xD8, jpegNoise[2] = 0xFF;
    Bytes pngNoise = noise;
    std::copy_n(png.begin(), 8, pngNoise.begin());
    Bytes bmpNoise = noise;
    bmpNoise[0] = 'B', bmpNoise[1] = 'M';
    const Bytes empty4k(4000, 0);
    return {
        {"empty", {}},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}},
        {"noise", noise},
        {"jpeg_signature_then_noise", jpegNoise},
        {"png_signature_then_noise", pngNoise},
        {"bmp_signature_then_noise", bmpNoise},
        {"jpeg_cut_in_header", Truncated(jpeg, 60)},
        {"jpeg_soi_only", Truncated(jpeg, 3)},
        {"jpeg_stray_bytes_before_a_marker", StrayBytesBeforeScan(jpeg)},
        {"png_cut_in_data", Truncated(png, png.size() / 2)},
        {"png_signature_only", Truncated(png, 8)},
        {"png_bad_header_crc", WithByte(png, 30, png[30] ^ 0x55)},
        {"png_text_longer_than_the_file",
         [&png] {
             // A tEXt chunk after IHDR that declares 2 GB, in a file of a few hundred bytes.
             Bytes bytes = png;
             // The first four bytes are the length, 0x7FFFFFF0 or 2,147,483,632, while only three
             // bytes of text follow before the next real chunk.
             const Bytes chunkStart{0x7F, 0xFF, 0xFF, 0xF0, 't', 'E', 'X', 't', 'a', 'b', 'c'};
             // 33 is the end of IHDR: 8 bytes of signature, then 4 of length, 4 of type, 13 of
             // data and 4 of CRC.
             bytes.insert(bytes.begin() + 33, chunkStart.begin(), chunkStart.end());
             return bytes;
         }()},
        {"bmp_cut_in_rows", Truncated(bmp, bmp.size() / 2)},
        {"bmp_cut_in_header", Truncated(bmp, 30)},
        {"bmp_bit_count_7", WithByte(bmp, 28, 7)},
        {"bmp_embedded_jpeg", WithByte(bmp, 30, 4)},
        {"bmp_header_size_200", WithByte(bmp, 14, 200)},
        {"bmp_rle_top_down", BmpClaiming(4, -4, 8, 1, {4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 0, 4, 1, 0, 1})},
        {"bmp_rle_without_end", BmpClaiming(4, 4, 8, 1, {4, 1, 0, 0, 4, 1})},
        {"bmp_negative_width", BmpClaiming(-64, 64, 24, 0, empty4k)},
        {"bmp_zero_height", BmpClaiming(64, 0, 24, 0, empty4k)},
        {"bmp_noncontiguous_mask",
         [] {
             BmpParts parts = Bmp(40, 4, 4, 32, 3);
             // The first mask has two separate runs of set bits, which no single shift can turn
             // into a channel value.
             parts.masksAfterHeader = {0x00FF00FF, 0x0000FF00, 0xFF000000};
             // 4 x 4 pixels of 4 bytes are 64, so the rows are complete and the mask alone is at
             // fault.
             parts.pixelData = Bytes(64, 0);
             return BuildBmp(parts);
         }()},
        // Bombs: over the limits, or within them but more than the file could ever hold. Honouring
        // any of these would allocate hundreds of megabytes and take seconds.
        {"jpeg_claims_30000_square", JpegClaiming(30000, 30000)},
        {"jpeg_claims_14000_square", JpegClaiming(14000, 14000)},
        {"jpeg_claims_30001_wide", JpegClaiming(30001, 16)},
        {"png_claims_30000_square", PngClaiming(30000, 30000)},
        {"png_claims_14000_square", PngClaiming(14000, 14000)},
        {"png_claims_4g_wide", PngClaiming(0x7FFFFFFF, 1)},
        {"bmp_claims_30000_square", BmpClaiming(30000, 30000, 24, 0, Bytes(100, 0))},
        {"bmp_claims_14000_square", BmpClaiming(14000, 14000, 24, 0, Bytes(100, 0))},
        {"bmp_claims_14000_square_1bit", BmpClaiming(14000, 14000, 1, 0, Bytes(100, 0))},
        {"bmp_claims_int_max_wide", BmpClaiming(0x7FFFFFFF, 1, 24, 0, Bytes(100, 0))},
        {"bmp_rle8_claims_14000_square", BmpClaiming(14000, 14000, 8, 1, {0, 2, 255, 255, 0, 1})},
        {"bmp_rle4_claims_14000_square", BmpClaiming(14000, 14000, 4, 2, Bytes(100, 0))},
    };
}

class RefuseBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(RefuseBadInput, GivesNothing) {
    const Bytes& bytes = GetParam().bytes;
    EXPECT_FALSE(DecodeImage(bytes.data(), bytes.size()));
    // Checked apart from DecodeImage, because the encoder can stream a file without decoding it
    // whole and so has refusals of its own.
    EXPECT_TRUE(EncodeAsJpeg(bytes.data(), bytes.size()).empty());
}

INSTANTIATE_TEST_SUITE_P(Damaged, RefuseBadInput, testing::ValuesIn(BadInputs()),
                         [](const auto& info) { return info.param.name; });

// Pixels in which every 8x8 block and every channel differs, with alpha through all its values.
Bytes Texture(int width, int height, int channels) {
    Bytes pixels(static_cast<std::size_t>(width) * height * channels);
    // Seeded anew on each call, so the same sizes always give the same pixels and separate tests
    // can build the same picture.
    std::mt19937 random(99);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        // Dividing by the channel count gives the pixel's number, which the width splits into
        // column and row. With width 45 and 3 channels, i = 140 is pixel 46: column 1, row 1,
        // channel 2.
        const std::size_t x = i / channels % width;
        const std::size_t y = i / channels / width;
        pixels[i] = static_cast<std::uint8_t>(
            (x * 5 + y * 3 + (x / 8 + y / 8) * 41 + i % channels * 70 + random() % 9) % 256);
    }
    return pixels;
}

// An 8-bit RGB or RGBA PNG with `extra` chunks after IHDR, and `trailing` ones before IEND.
Bytes PngWithChunks(const Bytes& pixels, int width, int height, bool alpha, const std::vector<Bytes>& extra,
                    const std::vector<Bytes>& trailing = {}) {
    const std::size_t rowBytes = static_cast<std::size_t>(width) * (alpha ? 4 : 3);
    Bytes raw;
    for (int y = 0; y < height; ++y) {
        // Each PNG row starts with a byte naming its filter, and 0 means none. So 45 x 37 RGB
        // pixels make 37 rows of 136 bytes, 5032 in all.
        raw.push_back(0);
        raw.insert(raw.end(), pixels.begin() + static_cast<std::ptrdiff_t>(y * rowBytes),
                   pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * rowBytes));
    }
    Bytes deflated(compressBound(raw.size()));
    // In and out: compress2 reads the room available here, which compressBound made enough for the
    // worst case, and leaves the length really written, to which the buffer is then cut.
    uLongf size = deflated.size();
    compress2(deflated.data(), &size, raw.data(), raw.size(), 6);
    deflated.resize(size);
    const auto big32 = [](std::uint32_t v) {
        return Bytes{static_cast<std::uint8_t>(v >> 24), static_cast<std::uint8_t>(v >> 16),
                     static_cast<std::uint8_t>(v >> 8), static_cast<std::uint8_t>(v)};
    };
    Bytes header = big32(static_cast<std::uint32_t>(width));
    const Bytes h = big32(static_cast<std::uint32_t>(height));
    header.insert(header.end(), h.begin(), h.end());
    // Bit depth 8, then colour type 6 for RGBA or 2 for RGB, then the standard compression and
    // filter methods and no interlacing.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(alpha ? 6 : 2), 0, 0, 0});
    Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    for (const Bytes& chunk : {PngChunk("IHDR", header)}) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    for (const Bytes& chunk : extra) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    // Two IDAT chunks, so that the reader crosses a chunk boundary inside the data.
    const std::size_t half = deflated.size() / 2;
    for (const Bytes& chunk : {PngChunk("IDAT", Bytes(deflated.begin(), deflated.begin() + half)),
                               PngChunk("IDAT", Bytes(deflated.begin() + half, deflated.end()))}) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    // These chunks follow the pixel data, so a reader that takes rows as they come meets them only
    // after the last row.
    for (const Bytes& chunk : trailing) {
        png.insert(png.end(), chunk.begin(), chunk.end());
    }
    const Bytes end = PngChunk("IEND", {});
    png.insert(png.end(), end.begin(), end.end());
    return png;
}

Bytes ProgressiveJpeg(const Bytes& rgb, int width, int height) {
    tjhandle handle = tjInitCompress();
    // A null buffer lets TurboJPEG allocate the output itself. It must go back through tjFree,
    // after the bytes have been copied out.
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    tjCompress2(handle, rgb.data(), width, 0, height, TJPF_RGB, &buffer, &size, TJSAMP_420, 90,
                TJFLAG_PROGRESSIVE);
    tjDestroy(handle);
    const Bytes jpeg(buffer, buffer + size);
    tjFree(buffer);
    return jpeg;
}

Bytes ToBytes(const JpegBytes& jpeg) {
    // Null data means that encoding failed, and becomes an empty vector here.
    return jpeg.data ? Bytes(jpeg.data.get(), jpeg.data.get() + jpeg.size) : Bytes{};
}

// What the payload made of each format before pictures were streamed: decoded whole, then encoded.
Bytes WholeFrameRoad(const Bytes& file) {
    // The first byte picks the road: 0xFF for JPEG, 0x89 for PNG and anything else for BMP, so the
    // file must not be empty. This is the reference against which the tests below hold
    // EncodeAsJpeg.
    const std::uint8_t* data = file.data();
    if (file[0] == 0xFF) {
        return ToBytes(TranscodeJpeg(data, file.size(), ReadJpegOrientation(data, file.size())));
    }
    if (file[0] == 0x89) {
        const auto image = DecodePng(data, file.size());
        // DecodePng is not given the orientation: it is read from the file separately, and the
        // turn is made while encoding.
        return image ? ToBytes(EncodeRgbAsJpeg(*image, ReadPngOrientation(data, file.size()))) : Bytes{};
    }
    const auto image = DecodeBmp(data, file.size());
    return image ? ToBytes(EncodeRgbAsJpeg(*image)) : Bytes{};
}

struct StreamCase {
    std::string name;
    Bytes file;
};

// Pictures of one band give exactly the whole-frame bytes: the same rows, alpha composite and
// chroma filter. Pictures that must not stream (another gamma, a transparent colour, a turn) come
// out as the whole-frame road makes them too, so taking one of them for streaming shows.
TEST(StreamedRoads, GiveTheWholeFrameBytes) {
    // Neither side is a multiple of 8, so the blocks at the right and bottom edges are only partly
    // filled.
    const int w = 45, h = 37;
    const Bytes rgb = Texture(w, h, 3);
    const Bytes rgba = Texture(w, h, 4);
    // gAMA holds the gamma times 100000, high byte first: 0x0000B18F is 45455, about 1/2.2 and
    // close to sRGB, while 0x000186A0 is exactly 1.0.
    const Bytes gammaSrgb = PngChunk("gAMA", {0, 0, 0xB1, 0x8F});      // 45455
    const Bytes gammaLinear = PngChunk("gAMA", {0, 0x01, 0x86, 0xA0}); // 100000
    const Bytes srgb = PngChunk("sRGB", {0});
    // For an RGB picture tRNS names one colour as three 16-bit samples, here (10, 20, 30), and
    // pixels of exactly that colour are transparent.
    const Bytes transparent = PngChunk("tRNS", {0, 10, 0, 20, 0, 30});
    const Bytes turned = PngChunk("eXIf", BuildTiff(6));
    BmpParts bmp32 = Bmp(40, w, h, 32);
    bmp32.pixelData = PackBmpRows(w, h, 32, false, [&](int x, int y) {
        const std::uint8_t* p = &rgb[(static_cast<std::size_t>(y) * w + x) * 3];
        // Blue goes in the lowest byte, as BMP stores it, and the top byte stays zero: the colour
        // (10, 20, 30) becomes 0x000A141E.
        return std::uint32_t{p[2]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[0]} << 16;
    });
    const std::vector<StreamCase> cases = {
        {"png_rgb", PngWithChunks(rgb, w, h, false, {})},
        {"png_rgba", PngWithChunks(rgba, w, h, true, {})},
        {"png_rgba_srgb", PngWithChunks(rgba, w, h, true, {srgb})},
        {"png_rgb_srgb_gamma", PngWithChunks(rgb, w, h, false, {gammaSrgb})},
        {"png_rgb_linear_gamma", PngWithChunks(rgb, w, h, false, {gammaLinear})},
        {"png_rgba_linear_gamma", PngWithChunks(rgba, w, h, true, {gammaLinear})},
        {"png_rgb_transparent_colour", PngWithChunks(rgb, w, h, false, {transparent})},
        {"png_turned", PngWithChunks(rgb, w, h, false, {turned})},
        {"png_turned_after_the_data", PngWithChunks(rgb, w, h, false, {}, {turned})},
        {"jpeg_420", MakeJpegFromRgb(rgb, w, h, TJSAMP_420)},
        {"jpeg_444", MakeJpegFromRgb(rgb, w, h, TJSAMP_444)},
        {"jpeg_422", MakeJpegFromRgb(rgb, w, h, TJSAMP_422)},
        {"jpeg_440", MakeJpegFromRgb(rgb, w, h, TJSAMP_440)},
        {"jpeg_411", MakeJpegFromRgb(rgb, w, h, TJSAMP_411)},
        {"jpeg_grey", MakeJpegFromRgb(rgb, w, h, TJSAMP_GRAY)},
        {"jpeg_progressive", ProgressiveJpeg(rgb, w, h)},
        {"jpeg_turned",
         WithSegmentAfterSoi(MakeJpegFromRgb(rgb, w, h, TJSAMP_420), ExifSegment(BuildTiff(8)))},
        {"bmp24", BmpBytes(w, h, rgb.data())},
        {"bmp32", BuildBmp(bmp32)},
    };
    for (const StreamCase& c : cases) {
        const Bytes whole = WholeFrameRoad(c.file);
        // Without this, two roads that both fail would give equal empty results and pass.
        ASSERT_FALSE(whole.empty()) << c.name;
        EXPECT_EQ(EncodeAsJpeg(c.file.data(), c.file.size()), whole) << c.name;
    }
}

// Pictures of many bands decode to the whole-frame road's pixels: the bands' rows and the chroma
// filter at their edges fit together.
TEST(StreamedRoads, ManyBandsGiveTheWholeFramePixels) {
    const int w = 1100, h = 957;
    const Bytes rgb = Texture(w, h, 3);
    const std::vector<StreamCase> cases = {
        {"jpeg_444", MakeJpegFromRgb(rgb, w, h, TJSAMP_444)},
        {"jpeg_422", MakeJpegFromRgb(rgb, w, h, TJSAMP_422)},
        {"jpeg_440", MakeJpegFromRgb(rgb, w, h, TJSAMP_440)},
        {"jpeg_411", MakeJpegFromRgb(rgb, w, h, TJSAMP_411)},
        {"png_rgba", PngWithChunks(Texture(w, h, 4), w, h, true, {})},
    };
    for (const StreamCase& c : cases) {
        // Compared after decoding, not as files: here only the pixels are promised to match, and
        // the compressed bytes may differ.
        const DecodedJpeg got = DecodeJpegBytes(EncodeAsJpeg(c.file.data(), c.file.size()));
        const DecodedJpeg want = DecodeJpegBytes(WholeFrameRoad(c.file));
        // Fatal, so that two failed decodes with equally empty pixels do not pass for a match.
        ASSERT_EQ(got.height, h) << c.name;
        // A plain truth check rather than EXPECT_EQ, which on failure would try to print vectors
        // of 3,158,100 bytes.
        EXPECT_TRUE(got.rgb == want.rgb) << c.name;
    }
}

// A file that can no longer be read part-way (it shrank, or the disk failed) gives nothing, not a
// picture with a part missing.
TEST(StreamedRoads, FileThatStopsPartWayGivesNothing) {
    // Reports its full size but fails reads past a limit, so the encoder learns of the loss only
    // when it gets there.
    class StoppingFile : public ReadableFile {
    public:
        StoppingFile(const Bytes& bytes, std::uint64_t readable) : m_file(bytes), m_readable(readable) {}
        std::uint64_t Size() const override { return m_file.Size(); }
        FsStatus ReadAt(std::uint64_t offset, std::span<std::uint8_t> out) override {
            // A read that crosses the limit fails as a whole and is not shortened. With a limit of
            // 100, ten bytes from offset 90 succeed and eleven fail.
            return offset + out.size() > m_readable ? FsStatus::kFailed : m_file.ReadAt(offset, out);
        }

    private:
        MemoryFile m_file;
        std::uint64_t m_readable;
    };
    const int w = 1100, h = 957;
    const Bytes rgb = Texture(w, h, 3);
    const std::vector<StreamCase> cases = {
        {"jpeg", MakeJpegFromRgb(rgb, w, h, TJSAMP_420)},
        {"png", PngWithChunks(rgb, w, h, false, {})},
        {"bmp", BmpBytes(w, h, rgb.data())},
    };
    for (const StreamCase& c : cases) {
        // The control: with every byte readable the same class must give a picture, so the
        // refusals below come from the limit alone.
        StoppingFile whole(c.file, c.file.size());
        EXPECT_TRUE(EncodePictureAsJpeg(whole).data) << c.name;
        // Half the file stops the reader among the pixels. One byte short fails only a read that
        // touches the very last byte, so an error at the end must count as well.
        for (std::uint64_t readable : {c.file.size() / 2, c.file.size() - 1}) {
            StoppingFile file(c.file, readable);
            EXPECT_FALSE(EncodePictureAsJpeg(file).data) << c.name << " readable " << readable;
        }
    }
}

} // namespace

namespace {

// Damage in random places, in every format: whatever comes out, the decoders return, and a result
// has the size it claims. Run under a sanitizer, this finds reads past the input.
TEST(DecodeImage, SurvivesRandomDamage) {
    // The seed is fixed but the generator is shared by all cases, so adding or moving a case
    // changes the damage done to those after it.
    std::mt19937 random(2024);
    const std::vector<PictureCase> cases = PictureCases();
    for (const auto& c : cases) {
        for (int round = 0; round < 300; ++round) {
            Bytes damaged = c.file;
            // One to eight bytes are overwritten. Three draws in four fall in the first 160 bytes,
            // the fourth anywhere in the file.
            const int flips = 1 + static_cast<int>(random() % 8);
            for (int i = 0; i < flips; ++i) {
                // Mostly in the headers, where the sizes and offsets live.
                const std::size_t span =
                    random() % 4 == 0 ? damaged.size() : std::min<std::size_t>(damaged.size(), 160);
                damaged[random() % span] = static_cast<std::uint8_t>(random());
            }
            if (round % 5 == 0) {
                // Every fifth round also cuts the file. The new length runs from 0 to one less
                // than the old, so at least one byte goes and the input may become empty.
                damaged.resize(random() % damaged.size());
            }
            const auto image = DecodeImage(damaged.data(), damaged.size());
            // Refusing and decoding are both accepted, as some damage leaves a readable picture.
            // Only a picture whose pixels do not match its own size is a failure.
            if (image) {
                EXPECT_EQ(image->pixels.size(), static_cast<std::size_t>(image->width) * image->height * 3)
                    << c.name;
            }
            (void)EncodeAsJpeg(damaged.data(), damaged.size());
        }
    }
}

} // namespace

} // namespace ovrano
