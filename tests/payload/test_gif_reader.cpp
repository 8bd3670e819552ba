// The GIF reader: where the first frame lies on the logical screen.
#include "payload/FormatFixtures.h"
#include "payload/image/Codecs.h"

#include <gtest/gtest.h>

namespace ovrano {

namespace {

constexpr Rgb kRed{220, 30, 40};
constexpr Rgb kBlue{30, 40, 220};
constexpr Rgb kWhite{255, 255, 255};

// A GIF's first frame lies on its logical screen: what the frame leaves uncovered is white, and a
// frame larger than the screen widens the picture rather than being cut.
TEST(GifFrame, IsPlacedOnTheLogicalScreen) {
    const Bytes inset = MakeGif(40, 30, {kRed}, {GifFrame{20, 10, 20, 20, Bytes(20 * 20, 0)}});
    DecodedJpeg out = Payload(inset);
    ASSERT_EQ(out.width, 40);
    ASSERT_EQ(out.height, 30);
    EXPECT_TRUE(Near(out.At(5, 5), kWhite, 8));
    EXPECT_TRUE(Near(out.At(30, 20), kRed, 16));

    const Bytes larger = MakeGif(10, 10, {kBlue}, {GifFrame{4, 2, 30, 20, Bytes(30 * 20, 0)}});
    out = Payload(larger);
    EXPECT_EQ(out.width, 34);
    EXPECT_EQ(out.height, 22);
    EXPECT_TRUE(Near(out.At(20, 12), kBlue, 16));
}

// A few bytes never make a vast canvas: neither a screen far larger than its frame, nor a small frame
// placed far out, which would widen the picture to hundreds of megabytes of white.
TEST(GifFrame, TooLargeACanvasForItsFileIsRefused) {
    struct Case {
        const char* name;
        int screenWidth;
        int screenHeight;
        GifFrame frame;
    };
    for (const Case& c : {Case{"vast screen", 16000, 12000, GifFrame{0, 0, 1, 1, Bytes(1, 0)}},
                          Case{"frame far out", 1, 1, GifFrame{20000, 9000, 1, 1, Bytes(1, 0)}}}) {
        const Bytes bomb = MakeGif(c.screenWidth, c.screenHeight, {kRed}, {c.frame});
        EXPECT_FALSE(DecodeGif(bomb.data(), bomb.size())) << c.name << ", " << bomb.size() << " bytes";
    }
    const Bytes plain = MakeGif(1, 1, {kRed}, {GifFrame{0, 0, 1, 1, Bytes(1, 0)}});
    EXPECT_TRUE(DecodeGif(plain.data(), plain.size()));
}

} // namespace

} // namespace ovrano
