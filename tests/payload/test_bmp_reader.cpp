// The BMP reader's run-length escapes.
#include "payload/PictureFixtures.h"
#include "payload/image/Decode.h"

#include <gtest/gtest.h>

namespace ovrano {

namespace {

// Each RLE escape: absolute runs with their word padding, a delta jump, and an early end; the pixels
// that the data skips come out white.
TEST(DecodeBmp, RleEscapes) {
    // Every entry has a different colour, so a wrong index shows, and none is white, so skipped
    // pixels cannot be mistaken for drawn ones.
    const std::vector<Rgb> palette{{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    const Rgb white{255, 255, 255};
    struct Case {
        const char* name;
        bool rle4;
        Bytes data;
        std::vector<Rgb> top, bottom; // 5 x 2 picture
    };
    // The data starts with the bottom row. In "rle8 absolute odd", 0, 3 announces three literal
    // indices 1, 2, 3, and the 0 after them pads to an even length. In "rle8 delta", one pixel
    // leaves the position at x = 1; 0, 2, 2, 1 moves it two right and one row up, so the next
    // pixel lands at x = 3 of the top row. In RLE4, 0x31, 0x20 holds the indices 3, 1, 2 and one
    // unused half byte.
    const Case cases[] = {
        {"rle8 absolute odd",
         false,
         {0, 3, 1, 2, 3, 0, 2, 1, 0, 0, 5, 2, 0, 1},
         {palette[2], palette[2], palette[2], palette[2], palette[2]},
         {palette[1], palette[2], palette[3], palette[1], palette[1]}},
        {"rle8 delta",
         false,
         {1, 3, 0, 2, 2, 1, 1, 1, 0, 1},
         {white, white, white, palette[1], white},
         {palette[3], white, white, white, white}},
        {"rle8 early end",
         false,
         {2, 2, 0, 1},
         {white, white, white, white, white},
         {palette[2], palette[2], white, white, white}},
        {"rle4 alternating run",
         true,
         {5, 0x12, 0, 0, 0, 1},
         {white, white, white, white, white},
         {palette[1], palette[2], palette[1], palette[2], palette[1]}},
        {"rle4 absolute odd",
         true,
         {0, 3, 0x31, 0x20, 2, 0x33, 0, 0, 5, 0x11, 0, 1},
         {palette[1], palette[1], palette[1], palette[1], palette[1]},
         {palette[3], palette[1], palette[2], palette[3], palette[3]}},
    };
    for (const auto& c : cases) {
        // Compression 1 is RLE8 and 2 is RLE4, and each has to go with its own bit depth.
        BmpParts parts = Bmp(40, 5, 2, static_cast<std::uint16_t>(c.rle4 ? 4 : 8), c.rle4 ? 2u : 1u);
        parts.palette = palette;
        parts.pixelData = c.data;
        const Bytes file = BuildBmp(parts);
        const auto image = DecodeImage(file.data(), file.size());
        ASSERT_TRUE(image) << c.name;
        for (int x = 0; x < 5; ++x) {
            const std::uint8_t* top = image->pixels.data() + 3 * x;
            // Decoded rows run from the top down without padding, so the second row starts at 5 *
            // 3 = 15 bytes.
            const std::uint8_t* bottom = image->pixels.data() + 15 + 3 * x;
            EXPECT_EQ((Rgb{top[0], top[1], top[2]}), c.top[x]) << c.name << " top " << x;
            EXPECT_EQ((Rgb{bottom[0], bottom[1], bottom[2]}), c.bottom[x]) << c.name << " bottom " << x;
        }
    }
}

} // namespace

} // namespace ovrano
