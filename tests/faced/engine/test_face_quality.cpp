// The rules of judging a face and of the tiled search for small faces, on boxes and figures made up
// for each case.
#include "faced/engine/FaceQuality.h"
#include "faced/engine/TileSearch.h"

#include <gtest/gtest.h>

namespace ovrano::faced {

namespace {

struct Placement {
    const char* what;
    FaceBox box;
    double visible;
    bool outside;
};

TEST(FaceQuality, BoxMostlyOutsideThePictureIsNoFace) {
    // A 3000 x 4000 picture.
    const Placement cases[] = {
        {"inside", {100, 200, 300, 300}, 1.0, false},
        {"cut in half by the left edge", {-150, 200, 300, 300}, 0.5, false},
        {"cut by two edges, a quarter inside", {-150, -150, 300, 300}, 0.25, true},
        {"far larger than the picture, around its corner",
         {-1968, -1968, 6349, 6349},
         3000.0 * 4000.0 / (6349.0 * 6349.0),
         true},
        {"wholly outside", {3000, 0, 100, 100}, 0.0, true},
        {"empty", {10, 10, 0, 0}, 0.0, true},
    };
    for (const Placement& c : cases) {
        EXPECT_NEAR(VisibleShare(c.box, 3000, 4000), c.visible, 1e-9) << c.what;
        EXPECT_EQ(MostlyOutside(c.box, 3000, 4000), c.outside) << c.what;
    }
}

struct Judgement {
    const char* what;
    void (*spoil)(FaceQuality&);
    const char* refusal;
};

TEST(FaceQuality, PoorFaceIsRefusedWithItsReason) {
    const Judgement cases[] = {
        {"good", [](FaceQuality&) {}, ""},
        {"small", [](FaceQuality& q) { q.width = 20; }, "face too small"},
        {"dark", [](FaceQuality& q) { q.contrast = 1; }, "face too dark"},
        {"blocky", [](FaceQuality& q) { q.blockiness = 4.5; }, "picture too compressed"},
        {"blurred", [](FaceQuality& q) { q.sharpness = 0.1; }, "face too blurred"},
        {"mask", [](FaceQuality& q) { q.mouth = 0.02; }, "face covered"},
        {"dark glasses", [](FaceQuality& q) { q.eyes = 0.05; }, "face covered"},
        {"profile", [](FaceQuality& q) { q.yaw = -0.6; }, "face turned too far aside"},
        {"outside", [](FaceQuality& q) { q.visible = 0.3; }, "face mostly outside the picture"},
    };
    for (const Judgement& c : cases) {
        FaceQuality quality;
        quality.measured = true;
        quality.width = 200;
        c.spoil(quality);
        EXPECT_EQ(Refusal(quality), c.refusal) << c.what;
    }
}

TEST(FaceQuality, UnmeasuredFaceIsJudgedByItsPlaceOnly) {
    FaceQuality quality;
    quality.width = 4;
    EXPECT_EQ(Refusal(quality), "");
    quality.visible = 0.2;
    EXPECT_EQ(Refusal(quality), "face mostly outside the picture");
}

struct Cover {
    long width;
    long height;
    long side;
    long overlap;
};

TEST(TileSearch, EverySquareUpToTheOverlapLiesInOneTile) {
    const Cover cases[] = {
        {3000, 4000, 600, 100}, {4000, 3000, 1600, 400}, {500, 300, 600, 100}, {1201, 1199, 600, 599}};
    for (const Cover& c : cases) {
        const std::vector<Tile> tiles = CoverWithTiles(c.width, c.height, c.side, c.overlap);
        ASSERT_FALSE(tiles.empty());
        for (const Tile& tile : tiles) {
            EXPECT_GE(tile.left, 0);
            EXPECT_GE(tile.top, 0);
            EXPECT_LE(tile.left + tile.width, c.width);
            EXPECT_LE(tile.top + tile.height, c.height);
            EXPECT_LE(tile.width, c.side);
        }
        const long square = std::min({c.overlap, c.width, c.height});
        for (long y = 0; y + square <= c.height; y += 7) {
            for (long x = 0; x + square <= c.width; x += 7) {
                const bool inOne = std::any_of(tiles.begin(), tiles.end(), [&](const Tile& t) {
                    return x >= t.left && y >= t.top && x + square <= t.left + t.width &&
                           y + square <= t.top + t.height;
                });
                ASSERT_TRUE(inOne) << c.width << "x" << c.height << " square at " << x << "," << y;
            }
        }
    }
    EXPECT_TRUE(CoverWithTiles(0, 100, 600, 100).empty());
}

TEST(TileSearch, SweepsFullSizeThenEnlargedWithOverlapsForTheirFaces) {
    // A 4000 px picture searched on a 1000 px copy: faces under 320 px were too small for it.
    const std::vector<TilePass> passes = SmallFacePasses(0.25, 80);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].factor, 1);
    EXPECT_GE(passes[0].overlap, 320);
    EXPECT_GT(passes[0].side, passes[0].overlap);
    EXPECT_EQ(passes[1].factor, 2);
    EXPECT_GE(passes[1].overlap, 80);
    EXPECT_GT(passes[1].side, passes[1].overlap);
}

TEST(TileSearch, FaceFoundInTwoTilesIsKeptOnceWithItsBetterScore) {
    std::vector<DetectedFace> faces = {
        {{100, 100, 40, 40}, 0.2, 0, 16}, {{104, 98, 42, 42}, 0.9, 0, 16}, {{500, 100, 40, 40}, 0.1, 0, 16}};
    DropDuplicates(faces);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].score, 0.9);
    EXPECT_EQ(faces[1].box.left, 500);
}

} // namespace

} // namespace ovrano::faced
