// The pictures that the payload reads beside JPEG, PNG and BMP: WebP, HEIF (HEIC), GIF and
// TIFF, each made here with its own library. Every one must reach the accuracy of a plain PNG of the
// same pixels, come out with alpha on white, take its first frame or page, and refuse damaged and
// oversized files without a crash.
#include "payload/FormatFixtures.h"
#include "payload/ImagePayload.h"
#include "payload/PictureFixtures.h"
#include "payload/encoding/Base64.h"
#include "payload/encoding/Form.h"
#include "payload/image/Codecs.h"
#include "payload/image/JpegWriter.h"
#include "payload/image/Limits.h"
#include "payload/image/Sniff.h"
#include "support/PictureBytes.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <tiffio.h>
#include <turbojpeg.h>

namespace ovrano {

namespace {

constexpr int kWidth = kTexturedWidth;
constexpr int kHeight = kTexturedHeight;

// The same picture in 216 colours (6 levels a channel), which a GIF holds exactly.
constexpr std::uint8_t Level(std::uint8_t v) {
    return static_cast<std::uint8_t>((v * 5 + 127) / 255 * 51);
}
Pixels Quantised() {
    Pixels p = Textured();
    for (std::uint8_t& v : p.samples) {
        v = Level(v);
    }
    return p;
}
std::vector<Rgb> CubePalette() {
    std::vector<Rgb> palette;
    for (int r = 0; r < 6; ++r) {
        for (int g = 0; g < 6; ++g) {
            for (int b = 0; b < 6; ++b) {
                palette.push_back({std::uint8_t(r * 51), std::uint8_t(g * 51), std::uint8_t(b * 51)});
            }
        }
    }
    return palette;
}
Bytes CubeIndices(const Pixels& p) {
    Bytes indices;
    for (std::size_t i = 0; i < p.samples.size(); i += 3) {
        indices.push_back(static_cast<std::uint8_t>(p.samples[i] / 51 * 36 + p.samples[i + 1] / 51 * 6 +
                                                    p.samples[i + 2] / 51));
    }
    return indices;
}

Pixels Grey(const Pixels& p) {
    Pixels out = p;
    for (std::size_t i = 0; i < out.samples.size(); i += 3) {
        out.samples[i + 1] = out.samples[i + 2] = out.samples[i];
    }
    return out;
}

Pixels WithAlpha(const Pixels& p, std::uint8_t alpha) {
    Pixels out{p.width, p.height, 4, {}};
    for (std::size_t i = 0; i < p.samples.size(); i += 3) {
        out.samples.insert(out.samples.end(), {p.samples[i], p.samples[i + 1], p.samples[i + 2], alpha});
    }
    return out;
}

Pixels Flat(int width, int height, Rgb colour, std::uint8_t alpha = 255) {
    Pixels p{width, height, 4, {}};
    for (int i = 0; i < width * height; ++i) {
        p.samples.insert(p.samples.end(), {colour[0], colour[1], colour[2], alpha});
    }
    return p;
}

struct FormatCase {
    const char* name;
    std::function<Bytes(const Pixels&)> make;
    bool grey = false;      // the source in grey
    bool quantised = false; // the source in the 216 colours of a GIF
};

std::ostream& operator<<(std::ostream& out, const FormatCase& c) {
    return out << c.name;
}

Bytes Gif(const Pixels& p, bool interlaced) {
    return MakeGif(p.width, p.height, CubePalette(),
                   {GifFrame{0, 0, p.width, p.height, CubeIndices(p), -1, interlaced}});
}

std::vector<FormatCase> FormatCases() {
    const auto tiff = [](TiffOptions options) {
        return [options](const Pixels& p) { return MakeTiff(p, options); };
    };
    return {
        {"webp_lossless", [](const Pixels& p) { return MakeWebp(p, true); }},
        {"webp_lossy", [](const Pixels& p) { return MakeWebp(p, false); }},
        {"webp_opaque_alpha", [](const Pixels& p) { return MakeWebp(WithAlpha(p, 255), true); }},
        {"heic", [](const Pixels& p) { return MakeHeif(p); }},
        {"heic_grey", [](const Pixels& p) { return MakeHeif(p); }, true},
        {"gif", [](const Pixels& p) { return Gif(p, false); }, false, true},
        {"gif_interlaced", [](const Pixels& p) { return Gif(p, true); }, false, true},
        {"tiff", tiff({})},
        {"tiff_lzw", tiff({.compression = COMPRESSION_LZW})},
        {"tiff_deflate_16bit", tiff({.bitsPerSample = 16, .compression = COMPRESSION_ADOBE_DEFLATE})},
        {"tiff_tiled", tiff({.tiled = true})},
        {"tiff_planar", tiff({.planar = true})},
        {"tiff_one_strip", tiff({.rowsPerStrip = kHeight})},
        {"tiff_grey", tiff({.grey = true}), true},
        {"tiff_grey_16bit", tiff({.bitsPerSample = 16, .grey = true}), true},
        {"tiff_jpeg", tiff({.compression = COMPRESSION_JPEG})},
        {"tiff_jpeg_ycbcr", tiff({.compression = COMPRESSION_JPEG, .ycbcr = true})},
        {"tiff_opaque_alpha", [](const Pixels& p) { return MakeTiff(WithAlpha(p, 255)); }},
    };
}

class EachFormat : public testing::TestWithParam<FormatCase> {};

// The accuracy of the payload against the source pixels, next to that of a PNG of the same pixels.
TEST_P(EachFormat, IsWithin3DbOfAPlainPng) {
    const FormatCase& c = GetParam();
    const Pixels source = c.quantised ? Quantised() : c.grey ? Grey(Textured()) : Textured();
    const Bytes file = c.make(source);
    ASSERT_FALSE(file.empty()) << "the fixture's library refused the picture";
    const double png = Psnr(Payload(Png(source)), source);
    const DecodedJpeg payload = Payload(file);
    EXPECT_EQ(payload.subsamp, TJSAMP_420);
    const double got = Psnr(payload, source);
    RecordProperty("psnr", std::to_string(got));
    EXPECT_GT(png, 25);
    EXPECT_GE(got, png - 3) << "PNG " << png << " dB";
}

// The file road reads these whole; it must give what the in-memory form gives.
TEST_P(EachFormat, FileGivesTheSamePayload) {
    const FormatCase& c = GetParam();
    const Bytes file = c.make(c.quantised ? Quantised() : Textured());
    ASSERT_FALSE(file.empty());
    TempDir dir;
    const Bytes jpeg = EncodeAsJpeg(file.data(), file.size());
    ASSERT_FALSE(jpeg.empty());
    EXPECT_EQ(GetBase64ImgA(dir.Write("picture", file)),
              UrlEncode(Base64Encode(jpeg.data(), static_cast<std::uint32_t>(jpeg.size()))));
}

// Cut short anywhere past the header, a file gives nothing; damaged at random, it gives a picture or
// nothing, never a crash or a hang.
TEST_P(EachFormat, DamagedFilesGiveNothingOrAPicture) {
    const FormatCase& c = GetParam();
    const Bytes file = c.make(c.quantised ? Quantised() : Textured());
    ASSERT_FALSE(file.empty());
    for (const std::size_t keep : {std::size_t{0}, std::size_t{12}, file.size() / 3, file.size() / 2}) {
        const Bytes cut(file.begin(), file.begin() + std::ptrdiff_t(keep));
        EXPECT_TRUE(EncodeAsJpeg(cut.data(), cut.size()).empty()) << "kept " << keep << " bytes";
    }
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        Bytes damaged = file;
        for (int i = 0; i < 8; ++i) {
            damaged[random() % damaged.size()] = static_cast<std::uint8_t>(random());
        }
        const Bytes jpeg = EncodeAsJpeg(damaged.data(), damaged.size());
        if (!jpeg.empty()) {
            EXPECT_GT(DecodeJpegBytes(jpeg).width, 0);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, EachFormat, testing::ValuesIn(FormatCases()),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr Rgb kRed{220, 30, 40};
constexpr Rgb kBlue{30, 40, 220};
constexpr Rgb kWhite{255, 255, 255};

// The colour at the centre of the payload.
Rgb Centre(const Bytes& file) {
    const DecodedJpeg out = Payload(file);
    return out.width > 0 ? out.At(out.width / 2, out.height / 2) : Rgb{0, 0, 0};
}

// Transparent pixels become white, half-transparent ones half white.
TEST(Alpha, IsCompositedOntoWhite) {
    const Pixels clear = Flat(32, 32, kRed, 0);
    const Pixels half = Flat(32, 32, {0, 0, 0}, 128);
    const Rgb grey{127, 127, 127};
    struct Case {
        const char* name;
        Bytes file;
        Rgb expected;
    };
    const Case cases[] = {
        {"webp", MakeWebp(clear, true), kWhite},
        {"webp_half", MakeWebp(half, true), grey},
        {"webp_lossy_half", MakeWebp(half, false), grey},
        {"heic", MakeHeif(clear), kWhite},
        {"heic_half", MakeHeif(half), grey},
        {"tiff", MakeTiff(clear), kWhite},
        {"tiff_half", MakeTiff(half), grey},
        {"gif_transparent_index",
         MakeGif(32, 32, {kRed, kBlue}, {GifFrame{0, 0, 32, 32, Bytes(32 * 32, 1), 1}}), kWhite},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.file.empty()) << c.name;
        EXPECT_TRUE(Near(Centre(c.file), c.expected, 8)) << c.name;
    }
}

// An animation or a document of many pages gives its first picture.
TEST(FirstPicture, OfAnimationsAndPages) {
    const Pixels red = Flat(40, 30, kRed);
    const Pixels blue = Flat(40, 30, kBlue);
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"webp_animation", MakeAnimatedWebp({red, blue, blue})},
        {"gif_animation",
         MakeGif(40, 30, {kRed, kBlue},
                 {GifFrame{0, 0, 40, 30, Bytes(40 * 30, 0)}, GifFrame{0, 0, 40, 30, Bytes(40 * 30, 1)}})},
        {"tiff_pages", MakeTiff(red, {.secondPage = &blue})},
    };
    for (const Case& c : cases) {
        ASSERT_FALSE(c.file.empty()) << c.name;
        const DecodedJpeg out = Payload(c.file);
        EXPECT_EQ(out.width, 40) << c.name;
        EXPECT_EQ(out.height, 30) << c.name;
        EXPECT_TRUE(Near(Centre(c.file), kRed, 8)) << c.name;
    }
}

// Sets a SHORT entry of a little-endian TIFF's first IFD.
bool SetTiffShort(Bytes& tiff, std::uint16_t tag, std::uint32_t value) {
    const auto u16 = [&](std::size_t at) { return std::uint32_t(tiff[at] | (tiff[at + 1] << 8)); };
    const std::size_t ifd = u16(4) | (u16(6) << 16);
    for (std::size_t i = 0, entry = ifd + 2; i < u16(ifd); ++i, entry += 12) {
        if (u16(entry) == tag && u16(entry + 2) == 3) {
            tiff[entry + 8] = static_cast<std::uint8_t>(value);
            tiff[entry + 9] = static_cast<std::uint8_t>(value >> 8);
            return true;
        }
    }
    return false;
}

// A 64 x 64 HEIC whose image declares a width over the limit in its ispe box.
Bytes WideHeic() {
    Bytes heic = MakeHeif(Textured(64, 64));
    const auto ispe = std::search(heic.begin(), heic.end(), std::begin("ispe"), std::end("ispe") - 1);
    if (ispe == heic.end()) {
        return {};
    }
    const std::uint32_t wide = kMaxImageSide + 1;
    for (int i = 0; i < 4; ++i) {
        ispe[8 + i] = static_cast<std::uint8_t>(wide >> (24 - 8 * i));
    }
    return heic;
}

// The size limits hold before any pixel is made: headers that declare more are refused, and the
// reason for it is told from the header alone.
TEST(SizeLimits, RefuseOversizedHeaders) {
    // A GIF whose screen is one pixel too wide, with a 1 x 1 frame.
    const Bytes wideGif = MakeGif(kMaxImageSide + 1, 1, {kRed}, {GifFrame{0, 0, 1, 1, Bytes{0}}});
    // A TIFF of one pixel whose header says 30001 pixels wide.
    Bytes wideTiff = MakeTiff(Flat(1, 1, kRed));
    ASSERT_TRUE(SetTiffShort(wideTiff, TIFFTAG_IMAGEWIDTH, kMaxImageSide + 1));
    // A lossless WebP header of 16000 x 16000 (256 million pixels) over garbage.
    Bytes bigWebp = {'R', 'I', 'F', 'F', 0,   0,   0, 0, 'W', 'E', 'B',
                     'P', 'V', 'P', '8', 'L', 100, 0, 0, 0,   0x2F};
    const std::uint32_t side = 16000 - 1;
    const std::uint32_t bits = side | (side << 14);
    for (int i = 0; i < 4; ++i) {
        bigWebp.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
    }
    bigWebp.resize(120, 0x55);
    bigWebp[4] = static_cast<std::uint8_t>(bigWebp.size() - 8);
    struct Case {
        const char* name;
        Bytes file;
        std::pair<std::uint32_t, std::uint32_t> declared;
    };
    const Case cases[] = {
        {"gif", wideGif, std::pair{kMaxImageSide + 1, 1u}},
        {"webp", bigWebp, std::pair{16000u, 16000u}},
        {"tiff", wideTiff, std::pair{kMaxImageSide + 1, 1u}},
        {"heic", WideHeic(), std::pair{kMaxImageSide + 1, 64u}},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(EncodeAsJpeg(c.file.data(), c.file.size()).empty()) << c.name;
        const auto size = PeekImageSize(c.file.data(), c.file.size());
        ASSERT_TRUE(size) << c.name;
        EXPECT_EQ(std::pair(size->width, size->height), c.declared) << c.name;
    }
}

// Why a file gives no payload: what a file that is no picture is, not that it is too large, and for
// these formats the same reasons as for the others.
TEST(Reasons, SayWhatTheFileIs) {
    const Bytes webp = MakeWebp(Textured(), true);
    const Bytes heic = MakeHeif(Textured());
    struct Case {
        const char* name;
        Bytes file;
        std::string reason;
    };
    const Case cases[] = {
        {"empty", {}, "not a picture this program reads: an empty file"},
        {"text", {'h', 'i', '\n'}, "not a picture this program reads: text"},
        {"pdf",
         {'%', 'P', 'D', 'F', '-', '1', '.', '4', '\n', 0xE2},
         "not a picture this program reads: a PDF document"},
        {"cut webp", Bytes(webp.begin(), webp.begin() + 40), "damaged or incomplete WebP picture"},
        {"cut heic", Bytes(heic.begin(), heic.begin() + std::ptrdiff_t(heic.size() / 2)),
         "damaged or incomplete HEIF picture"},
        {"gif without frames", MakeGif(8, 8, {kRed}, {}), "damaged or incomplete GIF picture"},
        {"wide gif", MakeGif(kMaxImageSide + 1, 1, {kRed}, {GifFrame{0, 0, 1, 1, Bytes{0}}}),
         "30001 x 1 px, above the limit of 30000 px a side"},
        {"wide heic", WideHeic(), "30001 x 64 px, above the limit of 30000 px a side"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        const Expected<std::string> payload = PayloadOfFile(DefaultFileSystem(), dir.Write(c.name, c.file));
        ASSERT_FALSE(payload) << c.name;
        EXPECT_EQ(payload.Error(), c.reason) << c.name;
    }
}

} // namespace

} // namespace ovrano
