// The HEIF reader: the JPEG made from the library's own rows.
#include "payload/FormatFixtures.h"
#include "payload/image/Codecs.h"
#include "payload/image/JpegWriter.h"
#include "support/PictureBytes.h"

#include <array>
#include <gtest/gtest.h>

namespace ovrano {

namespace {

// A HEIC without alpha is encoded from the HEIF library's own rows, whose stride may exceed the row: it
// must give what the decoded picture gives, at odd and even sizes, turned or not.
TEST(HeifRows, GiveTheJpegOfTheDecodedPicture) {
    for (const auto& [width, height, orientation] :
         {std::array{64, 48, 1}, std::array{45, 30, 6}, std::array{33, 17, 3}}) {
        const Bytes heic = MakeHeif(Textured(width, height), orientation);
        ASSERT_FALSE(heic.empty());
        const auto decoded = DecodeHeif(heic.data(), heic.size());
        ASSERT_TRUE(decoded);
        const JpegBytes expected = EncodeRgbAsJpeg(decoded->image);
        ASSERT_TRUE(expected.data);
        EXPECT_EQ(EncodeAsJpeg(heic.data(), heic.size()),
                  Bytes(expected.data.get(), expected.data.get() + expected.size))
            << width << " x " << height;
    }
}

} // namespace

} // namespace ovrano
