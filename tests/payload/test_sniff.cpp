/*
 * Tests how files are recognised and measured from their first bytes. Builders assemble minimal
 * headers of each format, while WebP and HEIF pictures come from shared fixtures. One table feeds
 * SniffImageFormat and, where the format is Unknown, checks the English text of
 * DescribeNonPicture. A second table feeds PeekImageSize, which must give the right size or none
 * for cut, empty or foreign input. A final test measures a sample JPEG from disk if it can be
 * opened.
 */
#include "payload/FormatFixtures.h"
#include "payload/image/Sniff.h"
#include "support/TestPictures.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <vector>

namespace ovrano {

namespace {

// SOI, an APP0 segment, then a baseline frame header of the given size.
Bytes JpegHeader(std::uint16_t width, std::uint16_t height, std::uint8_t frameMarker = 0xC0) {
    // The segment length of 6 covers itself and the four letters, so the frame header begins at
    // offset 10. Cutting the result to 14 bytes therefore leaves its marker and length but no
    // dimensions.
    Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
    const Bytes frame = {0xFF,
                         frameMarker,
                         0x00,
                         0x11,
                         8,
                         static_cast<std::uint8_t>(height >> 8),
                         static_cast<std::uint8_t>(height),
                         static_cast<std::uint8_t>(width >> 8),
                         static_cast<std::uint8_t>(width),
                         3};
    bytes.insert(bytes.end(), frame.begin(), frame.end());
    // The nine zero bytes fill the three component entries that the frame length of 17 promises.
    bytes.resize(bytes.size() + 9);
    return bytes;
}

Bytes PngHeader(std::uint32_t width, std::uint32_t height) {
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    for (const std::uint32_t v : {width, height}) {
        // Shifts of 24, 16, 8 and 0 write the high byte first, as PNG requires.
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    }
    return bytes;
}

// A JPEG header whose APP6 segment declares a length of 0.
Bytes JpegWithEmptySegment(std::uint16_t width, std::uint16_t height) {
    Bytes bytes = JpegHeader(width, height);
    const Bytes empty = {0xFF, 0xE6, 0x00, 0x00};
    bytes.insert(bytes.begin() + 2, empty.begin(), empty.end());
    return bytes;
}

// The headers of a BMP without its pixel data.
Bytes BmpHeader(std::int32_t width, std::int32_t height) {
    return BuildBmp(Bmp(40, width, height, 24));
}

// A classic TIFF header and a first IFD with ImageWidth as a SHORT and ImageLength as a LONG.
Bytes TiffHeader(std::uint16_t width, std::uint32_t height, bool bigEndian) {
    Bytes bytes;
    // Writes the low size bytes of v in the chosen order. For two bytes the shifts are 8, 0 in
    // big-endian and 0, 8 in little-endian.
    const auto put = [&](std::uint32_t v, int size) {
        for (int i = 0; i < size; ++i) {
            const int shift = bigEndian ? 8 * (size - 1 - i) : 8 * i;
            bytes.push_back(static_cast<std::uint8_t>(v >> shift));
        }
    };
    bytes = bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    // The directory starts at offset 8, right behind this field, and holds two entries of 12 bytes
    // each.
    put(8, 4);
    put(2, 2);
    // A SHORT fills the first two bytes of the four-byte value field in either byte order, hence
    // the separate two bytes of padding. Read as a LONG, a big-endian width of 30001 would come
    // out 65536 times too large.
    put(256, 2), put(3, 2), put(1, 4), put(width, 2), put(0, 2);
    // This entry starts at offset 22, so a cut to 24 bytes leaves only its tag. A LONG is needed
    // for the height of 100000, which does not fit in 16 bits.
    put(257, 2), put(4, 2), put(1, 4), put(height, 4);
    put(0, 4);
    return bytes;
}

// Sizes are little-endian here: 300 is stored as 2C 01. The three zeros complete the 13 bytes of
// signature and screen descriptor.
Bytes GifHeader(std::uint16_t width, std::uint16_t height) {
    return {'G',
            'I',
            'F',
            '8',
            '9',
            'a',
            static_cast<std::uint8_t>(width),
            static_cast<std::uint8_t>(width >> 8),
            static_cast<std::uint8_t>(height),
            static_cast<std::uint8_t>(height >> 8),
            0,
            0,
            0};
}

// An "ftyp" box of a major brand and compatible brands.
Bytes Ftyp(const std::string& major, const std::vector<std::string>& compatible) {
    // The box size counts 16 fixed bytes (size, type, major brand, minor version) and four per
    // compatible brand, so two brands give 24. It is written into a single byte, which allows up
    // to 59 brands, and each brand must have exactly four characters.
    Bytes bytes = {0, 0, 0, static_cast<std::uint8_t>(16 + 4 * compatible.size()), 'f', 't', 'y', 'p'};
    bytes.insert(bytes.end(), major.begin(), major.end());
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    for (const std::string& brand : compatible) {
        bytes.insert(bytes.end(), brand.begin(), brand.end());
    }
    // These 16 zero bytes lie behind the end of the declared box.
    bytes.resize(bytes.size() + 16);
    return bytes;
}

Bytes Text(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// description is compared only when format is Unknown, so the picture cases leave it empty.
struct FormatCase {
    const char* what;
    Bytes bytes;
    ImageFormat format;
    const char* description; // for what is no picture
};

// GoogleTest finds this overload by argument type and prints the short label for a case instead of
// dumping its bytes.
void PrintTo(const FormatCase& c, std::ostream* os) {
    *os << c.what;
}

class Signatures : public testing::TestWithParam<FormatCase> {};

// The format by content alone; for what is none, a description that says what it is.
TEST_P(Signatures, TellTheFormatOrWhatTheFileIs) {
    const FormatCase& c = GetParam();
    EXPECT_EQ(SniffImageFormat(c.bytes.data(), c.bytes.size()), c.format);
    if (c.format == ImageFormat::Unknown) {
        EXPECT_STREQ(DescribeNonPicture(c.bytes.data(), c.bytes.size()).english, c.description);
    }
}

// Several cases pin down close calls. An avif brand outweighs the general mif1 listed beside it,
// while mif1 alone counts as HEIF. UTF-8 that ends inside a character is still text, but the lone
// E9 of Latin-1 is not valid UTF-8 and gives unknown data. GIF90a matches neither GIF version and
// falls through to text.
INSTANTIATE_TEST_SUITE_P(
    Formats, Signatures,
    testing::Values(
        FormatCase{"webp", MakeWebp(Pixels{2, 2, 3, Bytes(12, 9)}, true), ImageFormat::Webp, ""},
        FormatCase{"gif87a", Text("GIF87a"), ImageFormat::Gif, ""},
        FormatCase{"gif89a", GifHeader(1, 1), ImageFormat::Gif, ""},
        FormatCase{"tiff little-endian", TiffHeader(1, 1, false), ImageFormat::Tiff, ""},
        FormatCase{"tiff big-endian", TiffHeader(1, 1, true), ImageFormat::Tiff, ""},
        FormatCase{"bigtiff", Bytes{'I', 'I', 0x2B, 0, 8, 0, 0, 0}, ImageFormat::Tiff, ""},
        FormatCase{"heic", Ftyp("heic", {"mif1", "heic"}), ImageFormat::Heif, ""},
        FormatCase{"heif by a compatible brand", Ftyp("msf1", {"msf1", "heix"}), ImageFormat::Heif, ""},
        FormatCase{"general heif", Ftyp("mif1", {"mif1"}), ImageFormat::Heif, ""},
        FormatCase{"avif", Ftyp("avif", {"mif1", "avif"}), ImageFormat::Unknown,
                   "an AVIF picture, which this program does not read"},
        FormatCase{"mp4", Ftyp("isom", {"isom", "mp41"}), ImageFormat::Unknown,
                   "a video or audio file (MP4, QuickTime)"},
        FormatCase{"riff other than webp", Text("RIFF\x10\0\0\0WAVEfmt "), ImageFormat::Unknown,
                   "a RIFF file (audio or video)"},
        FormatCase{"pdf", Text("%PDF-1.7\n%\xE2\xE3\xCF\xD3\n"), ImageFormat::Unknown, "a PDF document"},
        FormatCase{"zip", Text("PK\x03\x04\x14\0\x06\0"), ImageFormat::Unknown,
                   "a ZIP archive (or an office document)"},
        FormatCase{"svg", Text("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\"/>"),
                   ImageFormat::Unknown, "an SVG drawing, which this program does not read"},
        FormatCase{"html", Text("<!DOCTYPE html><html></html>"), ImageFormat::Unknown, "an HTML page"},
        FormatCase{"text", Text("Hello,\tworld\r\n"), ImageFormat::Unknown, "text"},
        FormatCase{"utf-8 text with a mark, cut in a character", Text("\xEF\xBB\xBF\xE4\xBD\xA0\xE5\xA5"),
                   ImageFormat::Unknown, "text"},
        FormatCase{"latin-1 text", Text("caf\xE9 au lait"), ImageFormat::Unknown, "unknown data"},
        FormatCase{"binary", Bytes{0, 1, 2, 3, 0xFE, 0xFF}, ImageFormat::Unknown, "unknown data"},
        FormatCase{"gif of another version", Text("GIF90a"), ImageFormat::Unknown, "text"}));

// A size of std::nullopt means that PeekImageSize must report nothing, not a size of zero.
struct SizeCase {
    const char* what;
    Bytes bytes;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> size;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.what;
}

class HeaderSizes : public testing::TestWithParam<SizeCase> {};

TEST_P(HeaderSizes, AreReadWithoutDecoding) {
    const auto size = PeekImageSize(GetParam().bytes.data(), GetParam().bytes.size());
    // Stops on a mismatch, as the expected size is dereferenced below and may be empty.
    ASSERT_EQ(size.has_value(), GetParam().size.has_value());
    if (size) {
        EXPECT_EQ(size->width, GetParam().size->first);
        EXPECT_EQ(size->height, GetParam().size->second);
    }
}

// Works on its own copy. keep must not exceed the length, or resize would append zeros instead of
// cutting.
Bytes Cut(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

// A recognisable signature is not enough for a size: six bytes of GIF89a end before the screen
// descriptor, and an ftyp box alone holds no dimensions. The negative BMP height only marks
// top-down rows, so -20 must be reported as 20.
INSTANTIATE_TEST_SUITE_P(
    ImageSize, HeaderSizes,
    testing::Values(
        SizeCase{"jpeg", JpegHeader(640, 480), std::pair{640u, 480u}},
        SizeCase{"progressive jpeg", JpegHeader(65535, 2, 0xC2), std::pair{65535u, 2u}},
        SizeCase{"jpeg cut in its frame header", Cut(JpegHeader(640, 480), 14), std::nullopt},
        SizeCase{"jpeg without size", JpegHeader(0, 480), std::nullopt},
        SizeCase{"jpeg with a segment of length 0", JpegWithEmptySegment(64, 48), std::pair{64u, 48u}},
        SizeCase{"png", PngHeader(100000, 3), std::pair{100000u, 3u}},
        SizeCase{"png cut", Cut(PngHeader(1, 1), 20), std::nullopt},
        SizeCase{"bmp bottom-up", BmpHeader(30, 20), std::pair{30u, 20u}},
        SizeCase{"bmp top-down", BmpHeader(30, -20), std::pair{30u, 20u}},
        SizeCase{"gif", GifHeader(300, 200), std::pair{300u, 200u}},
        SizeCase{"gif cut before its screen", Text("GIF89a"), std::nullopt},
        SizeCase{"tiff", TiffHeader(640, 100000, false), std::pair{640u, 100000u}},
        SizeCase{"tiff big-endian", TiffHeader(30001, 7, true), std::pair{30001u, 7u}},
        SizeCase{"tiff cut in its IFD", Cut(TiffHeader(640, 480, false), 24), std::nullopt},
        SizeCase{"webp", MakeWebp(Pixels{3, 2, 3, Bytes(18, 9)}, false), std::pair{3u, 2u}},
        SizeCase{"heic", MakeHeif(Pixels{128, 64, 3, Bytes(128 * 64 * 3, 99)}), std::pair{128u, 64u}},
        SizeCase{"heif without its meta box", Ftyp("heic", {"heic"}), std::nullopt},
        SizeCase{"not a picture", Text("text"), std::nullopt}, SizeCase{"empty", Bytes{}, std::nullopt}));

TEST(ImageSize, RealJpegSample) {
    const std::filesystem::path path = std::filesystem::path(OVRANO_MODEL_DIR) / "demo" / "sample1.jpg";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        GTEST_SKIP() << "no " << path;
    }
    // Binary mode and stream buffer iterators bring in the bytes unchanged, without skipping
    // whitespace.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto size = PeekImageSize(bytes.data(), bytes.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1920u);
    EXPECT_EQ(size->height, 1280u);
}

} // namespace

} // namespace ovrano
