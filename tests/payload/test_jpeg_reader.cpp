// The JPEG reader: CMYK pictures and scan data cut short.
#include "payload/PictureFixtures.h"
#include "payload/image/Decode.h"
#include "payload/image/Encode.h"
#include "support/PictureBytes.h"

#include <gtest/gtest.h>
#include <turbojpeg.h>

namespace ovrano {

namespace {

TEST(DecodeJpeg, CmykComesOutAsRgb) {
    // TurboJPEG's CMYK is Adobe's inverted form: 255 is no ink.
    const int w = 32, h = 32;
    Bytes cmyk(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const std::uint8_t red[4] = {255, 0, 0, 255};
            const std::uint8_t grey[4] = {255, 255, 255, 128};
            const std::uint8_t* p = x < w / 2 ? red : grey;
            std::copy(p, p + 4, cmyk.begin() + (static_cast<std::ptrdiff_t>(y) * w + x) * 4);
        }
    }
    tjhandle handle = tjInitCompress();
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    ASSERT_EQ(tjCompress2(handle, cmyk.data(), w, 0, h, TJPF_CMYK, &buffer, &size, TJSAMP_444, 95, 0), 0);
    tjDestroy(handle);
    const Bytes jpeg(buffer, buffer + size);
    tjFree(buffer);

    const auto image = DecodeImage(jpeg.data(), jpeg.size());
    ASSERT_TRUE(image);
    auto at = [&](int x, int y) {
        const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 3;
        return Rgb{image->pixels[i], image->pixels[i + 1], image->pixels[i + 2]};
    };
    EXPECT_TRUE(Near(at(4, 16), Rgb{255, 0, 0}, 8));
    EXPECT_TRUE(Near(at(28, 16), Rgb{128, 128, 128}, 8));
    EXPECT_EQ(DecodeJpegBytes(EncodeAsJpeg(jpeg.data(), jpeg.size())).width, w);
}

// The choice for scan data cut short: TurboJPEG fills the rest and the picture is taken.
TEST(DecodeJpeg, TruncatedScanDataStillGivesAPicture) {
    Quadrants picture{256, 256, {Rgb{200, 30, 60}, Rgb{20, 180, 90}, Rgb{40, 60, 220}, Rgb{250, 240, 10}}};
    Bytes jpeg = MakeJpeg(picture, TJSAMP_420);
    jpeg.resize(jpeg.size() * 2 / 3);
    const auto image = DecodeImage(jpeg.data(), jpeg.size());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 256);
    EXPECT_EQ(image->pixels[0], picture.colours[0][0]);
}

} // namespace

} // namespace ovrano
