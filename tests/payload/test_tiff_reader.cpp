// The TIFF reader: bands of strips and tiles, planes, deep and YCbCr samples.
#include "payload/FormatFixtures.h"
#include "support/PictureBytes.h"

#include <gtest/gtest.h>
#include <tiffio.h>

namespace ovrano {

namespace {

// A TIFF is decoded in bands of whole strips or tiles: a band that took the wrong rows, or strips that
// do not divide a band evenly, would show in a tall picture. Lossless, it must give the very payload
// of a PNG of the same pixels.
TEST(TiffBands, GiveThePictureOfOneFrame) {
    const Pixels tall = Textured(72, 700);
    const Bytes png = Png(tall);
    const Bytes expected = EncodeAsJpeg(png.data(), png.size());
    ASSERT_FALSE(expected.empty());
    struct Case {
        const char* name;
        TiffOptions options;
    };
    const Case cases[] = {
        {"strips_of_16", {}},
        {"strips_of_7", {.rowsPerStrip = 7}},
        {"strips_of_300", {.rowsPerStrip = 300}},
        {"one_strip", {.rowsPerStrip = 700}},
        {"tiles", {.tiled = true}},
        {"planes", {.rowsPerStrip = 9, .planar = true}},
        {"lzw_16bit", {.bitsPerSample = 16, .compression = COMPRESSION_LZW, .rowsPerStrip = 5}},
    };
    for (const Case& c : cases) {
        const Bytes tiff = MakeTiff(tall, c.options);
        ASSERT_FALSE(tiff.empty()) << c.name;
        EXPECT_EQ(EncodeAsJpeg(tiff.data(), tiff.size()), expected) << c.name;
    }
    // Cameras' and scanners' YCbCr in JPEG strips, lossy: near the source throughout.
    const Bytes ycbcr = MakeTiff(tall, {.compression = COMPRESSION_JPEG, .rowsPerStrip = 16, .ycbcr = true});
    EXPECT_GT(Psnr(Payload(ycbcr), tall), Psnr(Payload(png), tall) - 3);
}

} // namespace

} // namespace ovrano
