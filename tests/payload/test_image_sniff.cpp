/*
 * Tests that PeekImageSize finds a picture's width and height in hand-built JPEG, PNG and BMP
 * headers that carry no pixel data. Small builders make the bytes, a SizeCase pairs them with the
 * expected size, and one parameterised test compares the two. Input that is cut short, has a zero
 * width or is no picture must give no size. The last test reads a sample file from disk and is
 * skipped when it cannot be opened.
 */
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
    Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x06, 'J', 'F', 'I', 'F'};
    // The length 0x11 is 17: two length bytes, one for precision, two each for height and width,
    // one for the component count and nine for three component entries. Height comes before width,
    // high byte first.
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
    bytes.resize(bytes.size() + 9);
    return bytes;
}

Bytes PngHeader(std::uint32_t width, std::uint32_t height) {
    Bytes bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // PNG stores both numbers big-endian, so 100000 becomes 00 01 86 A0. The result is 24 bytes
    // long; cut to 20 it keeps the width and loses the height.
    for (const std::uint32_t v : {width, height}) {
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
    // Offset 2 is just behind SOI, so the reader meets the length of 0 before the frame header and
    // must still get past it. A regular length is at least 2, as it counts its own bytes.
    bytes.insert(bytes.begin() + 2, empty.begin(), empty.end());
    return bytes;
}

// The headers of a BMP without its pixel data.
Bytes BmpHeader(std::int32_t width, std::int32_t height) {
    return BuildBmp(Bmp(40, width, height, 24));
}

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
    // A mismatch has to end the test here, because the lines below dereference the expected size
    // whenever a size was found.
    ASSERT_EQ(size.has_value(), GetParam().size.has_value());
    if (size) {
        EXPECT_EQ(size->width, GetParam().size->first);
        EXPECT_EQ(size->height, GetParam().size->second);
    }
}

Bytes Cut(Bytes bytes, std::size_t keep) {
    bytes.resize(keep);
    return bytes;
}

INSTANTIATE_TEST_SUITE_P(
    ImageSize, HeaderSizes,
    testing::Values(SizeCase{"jpeg", JpegHeader(640, 480), std::pair{640u, 480u}},
                    SizeCase{"progressive jpeg", JpegHeader(65535, 2, 0xC2), std::pair{65535u, 2u}},
                    SizeCase{"jpeg cut in its frame header", Cut(JpegHeader(640, 480), 14), std::nullopt},
                    SizeCase{"jpeg without size", JpegHeader(0, 480), std::nullopt},
                    SizeCase{"jpeg with a segment of length 0", JpegWithEmptySegment(64, 48),
                             std::pair{64u, 48u}},
                    SizeCase{"png", PngHeader(100000, 3), std::pair{100000u, 3u}},
                    SizeCase{"png cut", Cut(PngHeader(1, 1), 20), std::nullopt},
                    SizeCase{"bmp bottom-up", BmpHeader(30, 20), std::pair{30u, 20u}},
                    SizeCase{"bmp top-down", BmpHeader(30, -20), std::pair{30u, 20u}},
                    SizeCase{"not a picture", Bytes{'G', 'I', 'F', '8', '9', 'a'}, std::nullopt},
                    SizeCase{"empty", Bytes{}, std::nullopt}));

TEST(ImageSize, RealJpegSample) {
    const std::filesystem::path path = std::filesystem::path(OVRANO_MODEL_DIR) / "demo" / "sample1.jpg";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        GTEST_SKIP() << "no " << path;
    }
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto size = PeekImageSize(bytes.data(), bytes.size());
    ASSERT_TRUE(size);
    EXPECT_EQ(size->width, 1920u);
    EXPECT_EQ(size->height, 1280u);
}

} // namespace

} // namespace ovrano
