#include "faced/engine/align/FivePointChip.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace ovrano::faced {

namespace {

// The template moved by a turn of `degrees`, `scale` times and by (dx, dy): the face as a picture shows it.
FivePoints Moved(double degrees, double scale, double dx, double dy) {
    const double turn = degrees * std::numbers::pi / 180;
    FivePoints points = kFivePointTemplate;
    for (FacePoint& p : points) {
        p = {scale * (std::cos(turn) * p.x - std::sin(turn) * p.y) + dx,
             scale * (std::sin(turn) * p.x + std::cos(turn) * p.y) + dy};
    }
    return points;
}

FacePoint Apply(const std::array<double, 6>& m, FacePoint p) {
    return {m[0] * p.x + m[1] * p.y + m[2], m[3] * p.x + m[4] * p.y + m[5]};
}

TEST(FivePointChip, TheTransformPutsAMovedFaceBackOnTheTemplate) {
    struct Case {
        double degrees, scale, dx, dy;
    };
    for (const Case& c :
         {Case{0, 1, 0, 0}, Case{30, 2.5, 400, -20}, Case{-90, 0.4, 3, 7}, Case{180, 8, 1000, 900}}) {
        const auto transform = SimilarityTransform(Moved(c.degrees, c.scale, c.dx, c.dy), kFivePointTemplate);
        const FivePoints moved = Moved(c.degrees, c.scale, c.dx, c.dy);
        for (std::size_t i = 0; i < moved.size(); ++i) {
            const FacePoint back = Apply(transform, moved[i]);
            EXPECT_NEAR(back.x, kFivePointTemplate[i].x, 1e-9) << c.degrees << " degrees, point " << i;
            EXPECT_NEAR(back.y, kFivePointTemplate[i].y, 1e-9) << c.degrees << " degrees, point " << i;
        }
    }
}

TEST(FivePointChip, PointsThatAllCoincideGoToTheMiddleOfTheTemplate) {
    FivePoints same;
    same.fill({50, 60});
    const auto transform = SimilarityTransform(same, kFivePointTemplate);
    const FacePoint at = Apply(transform, {50, 60});
    EXPECT_TRUE(std::isfinite(at.x) && std::isfinite(at.y));
    EXPECT_NEAR(at.x, 56.0262, 1e-3);
    EXPECT_NEAR(at.y, 71.9008, 1e-3);
}

// 68 landmarks that put each of the five points at `five`: the eyes' six points around their middle.
std::vector<FacePoint> Landmarks(const FivePoints& five) {
    std::vector<FacePoint> points(68, FacePoint{-1000, -1000});
    const double offsets[] = {-3, 2, -1, 1, -2, 3}; // summing to 0
    for (int i = 0; i < 6; ++i) {
        const double offset = offsets[i];
        points[36 + i] = {five[0].x + offset, five[0].y - offset};
        points[42 + i] = {five[1].x - offset, five[1].y + offset};
    }
    points[30] = five[2];
    points[48] = five[3];
    points[54] = five[4];
    return points;
}

TEST(FivePointChip, TakesTheFivePointsOf68Landmarks) {
    const FivePoints five = Moved(10, 3, 50, 40);
    const auto found = FivePointsOf(Landmarks(five));
    ASSERT_TRUE(found);
    for (std::size_t i = 0; i < five.size(); ++i) {
        EXPECT_NEAR((*found)[i].x, five[i].x, 1e-9) << i;
        EXPECT_NEAR((*found)[i].y, five[i].y, 1e-9) << i;
    }
    EXPECT_FALSE(FivePointsOf(std::vector<FacePoint>(5)));
    EXPECT_FALSE(FivePointsOf({}));
}

// A picture with a bright dot at each of a face's five points, the face twice the template's size: in the
// chip, the dots lie on the template.
TEST(FivePointChip, TheChipShowsTheFaceOnTheTemplate) {
    const int width = 400, height = 300;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3, 0);
    const FivePoints five = Moved(-20, 2, 150, 60);
    for (std::size_t i = 0; i < five.size(); ++i) {
        const long x = std::lround(five[i].x), y = std::lround(five[i].y);
        for (long dy = -4; dy <= 4; ++dy) {
            for (long dx = -4; dx <= 4; ++dx) {
                std::uint8_t* pixel = &pixels[((y + dy) * width + x + dx) * 3];
                pixel[0] = 255;                               // red everywhere
                pixel[2] = static_cast<std::uint8_t>(40 * i); // blue tells the points apart
            }
        }
    }
    const UprightFace face{pixels.data(), width, height, width * 3, Landmarks(five)};
    const auto chip = FivePointChip(face);
    ASSERT_TRUE(chip);
    ASSERT_EQ(chip->rows, kFivePointChipSide);
    ASSERT_EQ(chip->cols, kFivePointChipSide);
    ASSERT_EQ(chip->type(), CV_8UC3);
    for (std::size_t i = 0; i < five.size(); ++i) {
        const cv::Vec3b at = chip->at<cv::Vec3b>(static_cast<int>(std::lround(kFivePointTemplate[i].y)),
                                                 static_cast<int>(std::lround(kFivePointTemplate[i].x)));
        EXPECT_GT(at[0], 200) << "point " << i;
        EXPECT_NEAR(at[2], 40 * i, 12) << "point " << i;
    }
    // Outside the picture the chip is black: a face at the top edge.
    const FivePoints cut = Moved(0, 2, 100, -100);
    const auto edge = FivePointChip(UprightFace{pixels.data(), width, height, width * 3, Landmarks(cut)});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->at<cv::Vec3b>(0, 56), cv::Vec3b(0, 0, 0));
    EXPECT_FALSE(FivePointChip(UprightFace{pixels.data(), width, height, width * 3, {}}));
}

// A face far larger than the chip is averaged down, not sampled: over stripes one pixel wide, the chip
// of a face four times the template's size is an even grey, without the stripes' aliases; one nearly at
// the template's size keeps them.
TEST(FivePointChip, AFaceLargerThanTheChipIsAveragedDown) {
    const int width = 600, height = 600;
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            for (int c = 0; c < 3; ++c) {
                pixels[(static_cast<std::size_t>(y) * width + x) * 3 + c] = x % 2 == 0 ? 255 : 0;
            }
        }
    }
    struct Case {
        double scale;
        bool grey;
    };
    for (const Case c : {Case{4, true}, Case{2.5, true}, Case{1.05, false}}) {
        const auto chip = FivePointChip(
            UprightFace{pixels.data(), width, height, width * 3, Landmarks(Moved(7, c.scale, 60, 40))});
        ASSERT_TRUE(chip);
        int lowest = 255;
        int highest = 0;
        for (int y = 30; y < 90; ++y) {
            for (int x = 30; x < 90; ++x) {
                lowest = std::min<int>(lowest, chip->at<cv::Vec3b>(y, x)[1]);
                highest = std::max<int>(highest, chip->at<cv::Vec3b>(y, x)[1]);
            }
        }
        if (c.grey) {
            EXPECT_GT(lowest, 85) << "scale " << c.scale;
            EXPECT_LT(highest, 170) << "scale " << c.scale;
        } else {
            EXPECT_GT(highest - lowest, 150) << "scale " << c.scale;
        }
    }
}

} // namespace

} // namespace ovrano::faced
