// The pixels a front end shows of a picture: upright by the orientation data of every format the
// payload reads, scaled into the bound asked for, and nothing for what is no picture.
#include "core/PicturePixels.h"
#include "payload/ExifFixtures.h"
#include "payload/FormatFixtures.h"
#include "payload/PictureFixtures.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

#include <array>
#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace ovrano {
namespace {

// Wider than high, so that a turn shows in the size too.
constexpr int kWidth = 48;
constexpr int kHeight = 24;
// In the order top left, top right, bottom left, bottom right. Each two colours differ by at least
// 190 in some channel, far beyond the largest tolerance used here, so a misplaced quadrant cannot
// pass.
constexpr std::array<Rgb, 4> kColours = {Rgb{220, 30, 30}, Rgb{30, 200, 30}, Rgb{30, 30, 220},
                                         Rgb{230, 220, 40}};

Pixels Quadrants() {
    Pixels pixels{kWidth, kHeight, 3, Bytes(std::size_t(kWidth) * kHeight * 3)};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // The right half adds 1 and the lower half adds 2: pixel (30, 20) gives 1 + 2 = 3, the
            // yellow quadrant.
            const Rgb& colour = kColours[(x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0)];
            // Three bytes a pixel, rows without padding: pixel (2, 1) starts at (1 * 48 + 2) * 3 =
            // 150.
            std::copy(colour.begin(), colour.end(),
                      pixels.samples.begin() + (std::size_t(y) * kWidth + x) * 3);
        }
    }
    return pixels;
}

Bytes AsJpeg(int orientation) {
    // The qualified name reaches the fixtures' type; the plain one would find the function
    // Quadrants() above.
    ovrano::Quadrants picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.colours = kColours;
    // 4:4:4 keeps colour at full resolution, so neighbouring quadrants do not bleed into each
    // other through shared colour samples.
    return WithSegmentAfterSoi(MakeJpeg(picture, 0 /* TJSAMP_444 */),
                               ExifSegment(BuildTiff(std::uint16_t(orientation))));
}

Bytes AsPng(int orientation) {
    ovrano::Quadrants picture;
    picture.width = kWidth;
    picture.height = kHeight;
    picture.colours = kColours;
    return WithChunk(MakePng(picture, 2 /* PNG_COLOR_TYPE_RGB */, 8, false),
                     PngChunk("eXIf", BuildTiff(std::uint16_t(orientation))));
}

Bytes AsWebp(int orientation) {
    return MakeWebp(Quadrants(), true, BuildTiff(std::uint16_t(orientation)));
}

Bytes AsTiff(int orientation) {
    TiffOptions options;
    options.orientation = orientation;
    return MakeTiff(Quadrants(), options);
}

Bytes AsHeif(int orientation) {
    return MakeHeif(Quadrants(), orientation);
}

// The orientation is ignored; the parameter is there so that the function fits PixelsCase::make.
Bytes AsGif(int) {
    GifFrame frame{0, 0, kWidth, kHeight, Bytes(std::size_t(kWidth) * kHeight), -1, false};
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            // Palette indices, numbered like kColours, which serves as the palette below.
            frame.indices[std::size_t(y) * kWidth + x] =
                std::uint8_t((x >= kWidth / 2 ? 1 : 0) + (y >= kHeight / 2 ? 2 : 0));
        }
    }
    return MakeGif(kWidth, kHeight, {kColours.begin(), kColours.end()}, {frame});
}

struct PixelsCase {
    const char* name;
    // A function rather than finished bytes, so a picture is encoded when its test runs and not
    // when the cases are registered.
    Bytes (*make)(int orientation);
    // The Exif number, 1 to 8, where 1 is upright.
    int orientation;
    // The stored quadrant seen at the shown top left, top right, bottom left and bottom right.
    std::array<int, 4> shown;
    // Zero asks for the exact colours; only the JPEG and HEIF cases allow some loss.
    int tolerance;
};

void PrintTo(const PixelsCase& c, std::ostream* out) {
    *out << c.name;
}

class PicturePixelsTest : public testing::TestWithParam<PixelsCase> {
protected:
    std::string Write(const Bytes& bytes) const {
        const std::string path = (m_temp.Path() / "picture").string();
        // The unnamed stream is closed by the end of this statement, so the caller can read the
        // whole file.
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        return path;
    }
    TempDir m_temp;
};

// Takes the place as fractions of the size, so one pair serves every scale: 0.75 of a width of 6
// is column 4. Both must stay below 1, or the index leaves the picture.
Rgb At(const PicturePixels& pixels, double fx, double fy) {
    const int x = int(fx * pixels.width), y = int(fy * pixels.height);
    const std::uint8_t* p = &pixels.rgb[(std::size_t(y) * pixels.width + x) * 3];
    return {p[0], p[1], p[2]};
}

TEST_P(PicturePixelsTest, IsUprightAndScaledIntoTheBound) {
    const PixelsCase& c = GetParam();
    const Bytes bytes = c.make(c.orientation);
    ASSERT_FALSE(bytes.empty());
    const std::string path = Write(bytes);
    // Orientations 5 to 8 exchange the sides: the stored 48 x 24 is shown as 24 x 48.
    const bool swaps = c.orientation >= 5;
    const int fullWidth = swaps ? kHeight : kWidth, fullHeight = swaps ? kWidth : kHeight;

    // Whole, then into a bound a quarter of its size: the same quadrants where they are shown.
    for (const int bound : {100, 12}) {
        // A bound of 100 is larger than both sides, and the picture must then keep its size rather
        // than grow.
        const std::optional<PicturePixels> pixels =
            ReadPicturePixels(DefaultFileSystem(), path, bound, bound);
        ASSERT_TRUE(pixels) << bound;
        // The full size is that of the upright picture before scaling, so it is the same for both
        // bounds.
        EXPECT_EQ(pixels->fullWidth, fullWidth);
        EXPECT_EQ(pixels->fullHeight, fullHeight);
        // The longer side, 48, shrinks to 12 and the other by the same factor: 48 x 24 becomes 12
        // x 6, and a turned picture 6 x 12.
        EXPECT_EQ(pixels->width, bound >= 100 ? fullWidth : fullWidth * 12 / 48) << bound;
        EXPECT_EQ(pixels->height, bound >= 100 ? fullHeight : fullHeight * 12 / 48) << bound;
        // Has to stop the test on failure, because At() indexes the samples without a check of its
        // own.
        ASSERT_EQ(pixels->rgb.size(), std::size_t(pixels->width) * pixels->height * 3);
        const double centres[4][2] = {{0.25, 0.25}, {0.75, 0.25}, {0.25, 0.75}, {0.75, 0.75}};
        for (int q = 0; q < 4; ++q) {
            const Rgb seen = At(*pixels, centres[q][0], centres[q][1]);
            // With orientation 6, shown begins with 2: the stored bottom left, blue, is seen at
            // the top left after a quarter turn clockwise.
            EXPECT_TRUE(Near(seen, kColours[c.shown[q]], c.tolerance))
                << "bound " << bound << ", shown quadrant " << q << ": " << int(seen[0]) << ","
                << int(seen[1]) << "," << int(seen[2]);
        }
    }
}

// WebP goes through all eight orientations; the other formats take one or two each, and GIF just
// the upright one.
INSTANTIATE_TEST_SUITE_P(Formats, PicturePixelsTest,
                         testing::Values(PixelsCase{"JpegTurned90", AsJpeg, 6, {2, 0, 3, 1}, 12},
                                         PixelsCase{"PngTurned270", AsPng, 8, {1, 3, 0, 2}, 0},
                                         PixelsCase{"WebpUpright", AsWebp, 1, {0, 1, 2, 3}, 0},
                                         PixelsCase{"WebpMirrored", AsWebp, 2, {1, 0, 3, 2}, 0},
                                         PixelsCase{"WebpTurned180", AsWebp, 3, {3, 2, 1, 0}, 0},
                                         PixelsCase{"WebpFlipped", AsWebp, 4, {2, 3, 0, 1}, 0},
                                         PixelsCase{"WebpTransposed", AsWebp, 5, {0, 2, 1, 3}, 0},
                                         PixelsCase{"WebpTurned90", AsWebp, 6, {2, 0, 3, 1}, 0},
                                         PixelsCase{"WebpTransversed", AsWebp, 7, {3, 1, 2, 0}, 0},
                                         PixelsCase{"WebpTurned270", AsWebp, 8, {1, 3, 0, 2}, 0},
                                         PixelsCase{"TiffTurned90", AsTiff, 6, {2, 0, 3, 1}, 0},
                                         PixelsCase{"TiffTransposed", AsTiff, 5, {0, 2, 1, 3}, 0},
                                         PixelsCase{"HeifTurned90", AsHeif, 6, {2, 0, 3, 1}, 24},
                                         PixelsCase{"Gif", AsGif, 1, {0, 1, 2, 3}, 0}),
                         [](const testing::TestParamInfo<PixelsCase>& info) {
                             return std::string(info.param.name);
                         });

// What cannot be shown gives nothing, and never a crash.
TEST(PicturePixels, NothingForWhatIsNoPictureOrAnEmptyBound) {
    const TempDir temp;
    const std::string text = (temp.Path() / "notes.txt").string();
    std::ofstream(text) << "not a picture";
    const Bytes webp = MakeWebp(Quadrants(), true);
    const std::string cut = (temp.Path() / "cut.webp").string();
    // Half of a good file: its beginning still looks like WebP, so the failure has to come from
    // the missing rest.
    std::ofstream(cut, std::ios::binary)
        .write(reinterpret_cast<const char*>(webp.data()), std::streamsize(webp.size() / 2));
    const std::string whole = (temp.Path() / "whole.webp").string();
    std::ofstream(whole, std::ios::binary)
        .write(reinterpret_cast<const char*>(webp.data()), std::streamsize(webp.size()));
    EXPECT_FALSE(ReadPicturePixels(DefaultFileSystem(), (temp.Path() / "missing.webp").string(), 10, 10));
    EXPECT_FALSE(ReadPicturePixels(DefaultFileSystem(), temp.Path().string(), 10, 10));
    EXPECT_FALSE(ReadPicturePixels(DefaultFileSystem(), text, 10, 10));
    EXPECT_FALSE(ReadPicturePixels(DefaultFileSystem(), cut, 10, 10));
    // The file itself is good, as the next call shows, so only the zero width can be the reason.
    EXPECT_FALSE(ReadPicturePixels(DefaultFileSystem(), whole, 0, 10));
    // Scaling 48 x 24 to a width of 1 gives a height of 0.5; a side must not round down to 0, so
    // the result is 1 x 1.
    const std::optional<PicturePixels> thin = ReadPicturePixels(DefaultFileSystem(), whole, 1, 1);
    ASSERT_TRUE(thin);
    EXPECT_EQ(thin->width, 1);
    EXPECT_EQ(thin->height, 1);
}

} // namespace
} // namespace ovrano
