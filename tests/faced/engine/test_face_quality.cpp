// The rules of judging a face and of the tiled search for small faces, on boxes and figures made up
// for each case.
#include "faced/engine/FaceQuality.h"
#include "faced/engine/Similarity.h"
#include "faced/engine/TileSearch.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

namespace ovrano::faced {

namespace {

// `visible` is the expected share of the box's own area that lies in the picture, not the share of
// the picture it covers.
struct Placement {
    const char* what;
    FaceBox box;
    double visible;
    bool outside;
};

// Exactly half visible still counts as a face, a quarter does not. The huge box runs from -1968 to
// 4381 both ways and so covers the whole picture, yet only about 0.30 of its own area is inside.
// An empty box must give 0 rather than a division by zero.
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

// `score` is the detector's confidence; the same box may be implausible at one score and accepted
// at another.
struct Size {
    const char* what;
    FaceBox box;
    double score;
    bool implausible;
};

// Both conditions must hold: a low score and a box side longer than the picture's shorter side.
// The last case pins the second: 1971 px is less than the height of 2048 but one more than the
// width of 1970, while a side of exactly 1970 passes. Among the oversized boxes, 0.05 counts as
// unsure and 0.11 does not.
TEST(FaceQuality, UnsureBoxLargerThanThePictureIsNoFace) {
    // A 1970 x 2048 picture, as the blurred photo where a false 2444 px box was found.
    const Size cases[] = {
        {"the false box of a blurred photo", {-405, -529, 2444, 2438}, 0.03, true},
        {"as large, but the detector is sure", {-405, -529, 2444, 2438}, 0.8, false},
        {"a face filling a tight crop", {-100, -100, 2170, 2170}, 0.11, false},
        {"unsure but no larger than the picture", {0, 0, 1970, 1970}, 0.01, false},
        {"a small unsure face", {600, 300, 500, 500}, 0.02, false},
        {"taller than the picture is wide", {0, 0, 900, 1971}, 0.05, true},
    };
    for (const Size& c : cases) {
        EXPECT_EQ(ImplausiblyLarge(c.box, c.score, 1970, 2048), c.implausible) << c.what;
    }
}

// `spoil` is a plain function pointer, so the lambdas in the tables must not capture anything. An
// empty `refusal` means the face is accepted.
struct Judgement {
    const char* what;
    void (*spoil)(FaceQuality&);
    const char* refusal;
};

// Each case worsens one figure of an otherwise acceptable face, so the reason can come from that
// figure alone. The profile has a negative yaw, which shows that the turn counts by its size and
// not its sign.
TEST(FaceQuality, PoorFaceIsRefusedWithItsReason) {
    const Judgement cases[] = {
        {"good", [](FaceQuality&) {}, ""},
        {"small", [](FaceQuality& q) { q.width = 20; }, "face too small"},
        {"dark", [](FaceQuality& q) { q.contrast = 1; }, "face too dark"},
        {"blocky", [](FaceQuality& q) { q.blockiness = 5.5; }, "picture too compressed"},
        {"blurred", [](FaceQuality& q) { q.sharpness = 0.05; }, "face too blurred"},
        {"mask", [](FaceQuality& q) { q.mouth = 0.02; }, "face covered"},
        {"dark glasses", [](FaceQuality& q) { q.eyes = 0.05; }, "face covered"},
        {"profile", [](FaceQuality& q) { q.yaw = -0.6; }, "face turned too far aside"},
        {"outside", [](FaceQuality& q) { q.visible = 0.3; }, "face mostly outside the picture"},
    };
    for (const Judgement& c : cases) {
        // A fresh object for each case keeps one case's spoiled figure out of the next.
        FaceQuality quality;
        quality.measured = true;
        quality.width = 200;
        c.spoil(quality);
        EXPECT_EQ(Refusal(quality), c.refusal) << c.what;
    }
}

// The faceplugin descriptor drifts further on blur: it refuses from a higher sharpness, and judges the
// other figures alike.
TEST(FaceQuality, TheFacepluginDescriptorRefusesBlurSooner) {
    struct Case {
        double sharpness;
        const char* dlib;
        const char* faceplugin;
    };
    // The 0.2 row separates the two descriptors: dlib accepts it and faceplugin refuses it. With
    // its neighbours it places the faceplugin limit above 0.2 and no higher than 0.25.
    for (const Case& c : {Case{0.05, "face too blurred", "face too blurred"},
                          Case{0.2, "", "face too blurred"}, Case{0.25, "", ""}, Case{0.9, "", ""}}) {
        FaceQuality quality;
        quality.measured = true;
        quality.width = 200;
        quality.sharpness = c.sharpness;
        EXPECT_EQ(Refusal(quality, DescriptorKind::kDlib), c.dlib) << c.sharpness;
        EXPECT_EQ(Refusal(quality, DescriptorKind::kFaceplugin), c.faceplugin) << c.sharpness;
        // Sharpness is raised again first, so that the width is the one poor figure left and blur
        // cannot be the reason given.
        quality.sharpness = 0.9;
        quality.width = 20;
        EXPECT_EQ(Refusal(quality, DescriptorKind::kFaceplugin), "face too small");
    }
}

// Its margin leaves the width out and keeps the other figures.
TEST(FaceQuality, TheFacepluginMarginIgnoresTheWidth) {
    FaceQuality quality;
    quality.measured = true;
    quality.width = 56;
    EXPECT_NEAR(MatchMargin(quality, DescriptorKind::kDlib), 0.03, 1e-9);
    EXPECT_EQ(MatchMargin(quality, DescriptorKind::kFaceplugin), 0);
    // The width is still 56, so the 0.03 comes from sharpness alone, the same margin that the dlib
    // figures give at 0.325.
    quality.sharpness = 0.325;
    EXPECT_NEAR(MatchMargin(quality, DescriptorKind::kFaceplugin), 0.03, 1e-9);
}

struct Margin {
    const char* what;
    void (*spoil)(FaceQuality&);
    double margin;
};

TEST(FaceQuality, MarginGrowsAsTheFaceNearsALimit) {
    const Margin cases[] = {
        {"plain portrait", [](FaceQuality&) {}, 0},
        {"as poor as the poorest original",
         [](FaceQuality& q) {
             q.sharpness = 0.55;
             q.blockiness = 1.4;
             q.mouth = 0.53;
         },
         0},
        {"sharpness halfway to its limit", [](FaceQuality& q) { q.sharpness = 0.325; }, 0.03},
        {"sharpness at its limit", [](FaceQuality& q) { q.sharpness = 0.1; }, 0.06},
        {"blockiness halfway to its limit", [](FaceQuality& q) { q.blockiness = 3.2; }, 0.03},
        {"eyes of an uncommon face", [](FaceQuality& q) { q.eyes = 0.4; }, 0.05},
        {"a face half as wide as a good one and the limit apart", [](FaceQuality& q) { q.width = 56; }, 0.03},
        {"a large face adds nothing for its size", [](FaceQuality& q) { q.width = 3000; }, 0},
        {"mouth at its limit", [](FaceQuality& q) { q.mouth = 0.45; }, 0.06},
        {"as bright as the brightest original", [](FaceQuality& q) { q.brightness = 175; }, 0},
        {"overexposed halfway", [](FaceQuality& q) { q.brightness = 200; }, 0.03},
        {"washed out", [](FaceQuality& q) { q.brightness = 250; }, 0.06},
        {"dark faces keep no margin for their light", [](FaceQuality& q) { q.brightness = 20; }, 0},
        {"the poorest figure counts, not their sum",
         [](FaceQuality& q) {
             q.sharpness = 0.325;
             q.eyes = 0.4;
         },
         0.05},
        {"beyond a limit the margin stays", [](FaceQuality& q) { q.sharpness = 0; }, 0.06},
    };
    for (const Margin& c : cases) {
        FaceQuality quality;
        quality.measured = true;
        quality.width = 200;
        c.spoil(quality);
        EXPECT_NEAR(MatchMargin(quality), c.margin, 1e-9) << c.what;
    }
}

// A width of 200 adds no margin, so sharpness alone decides: Measured(1) carries 0 and
// Measured(0.1) the full 0.06.
FaceQuality Measured(double sharpness) {
    FaceQuality quality;
    quality.measured = true;
    quality.width = 200;
    quality.sharpness = sharpness;
    return quality;
}

struct Pair {
    const char* what;
    double distance;
    FaceQuality a;
    FaceQuality b;
    bool samePerson;
    double similarity;
};

// The figures follow from adding both margins to the distance and comparing with 0.6. Within it,
// similarity is 80 plus 20 times the unused part: 0.5 + 0.06 = 0.56 gives 80 + 20 * 0.04 / 0.6 =
// 81 1/3. Beyond it, 80 points are lost per 0.6: 0.59 + 0.06 = 0.65 gives 80 - 80 * 0.05 / 0.6 =
// 73 1/3.
TEST(FaceQuality, PoorFaceMakesTheMatchStricter) {
    const FaceQuality kept; // as read from a record without a quality: compares as before
    const Pair cases[] = {
        {"two good faces just within", 0.59, Measured(1), Measured(1), true, 80.0 + 1.0 / 3},
        {"one blurred face, same distance", 0.59, Measured(0.1), Measured(1), false, 73.0 + 1.0 / 3},
        {"either side", 0.59, Measured(1), Measured(0.1), false, 73.0 + 1.0 / 3},
        {"a blurred face close enough still matches", 0.5, Measured(0.1), Measured(1), true, 81.0 + 1.0 / 3},
        {"both poor: both margins count", 0.5, Measured(0.1), Measured(0.1), false, 77.3 + 1.0 / 30},
        {"kept without quality", 0.59, kept, Measured(1), true, 80.0 + 1.0 / 3},
        {"both kept without quality", 0.59, kept, kept, true, 80.0 + 1.0 / 3},
        {"kept without quality against a poor face", 0.59, kept, Measured(0.1), false, 73.0 + 1.0 / 3},
    };
    for (const Pair& c : cases) {
        const Match match = JudgeMatch(c.distance, c.a, c.b, DescriptorKind::kDlib);
        EXPECT_EQ(match.samePerson, c.samePerson) << c.what;
        EXPECT_NEAR(match.similarity, c.similarity, 1e-9) << c.what;
        // The verdict and the percentage must agree, with 80 as the dividing line, even where a
        // margin pushes a close pair over the limit.
        EXPECT_EQ(match.samePerson, match.similarity >= 80) << c.what;
        // The distance is reported as given; the margins show up in the similarity and the
        // verdict.
        EXPECT_EQ(match.distance, c.distance) << c.what;
    }
}

// The same margins, in the faceplugin descriptor's cosine distances: scaled to its match distance.
TEST(FaceQuality, MarginsScaleToTheDescriptorsMatchDistance) {
    const double match = kFacepluginMatchDistance;
    const Match good = JudgeMatch(match - 0.01, Measured(1), Measured(1), DescriptorKind::kFaceplugin);
    EXPECT_TRUE(good.samePerson);
    EXPECT_NEAR(good.similarity, 80.0 + 20.0 * 0.01 / match, 1e-9);
    // The margin of 0.06 is a tenth of dlib's 0.6 and so scales to a tenth of `match`. The refusal
    // below needs that to exceed the 0.01 of slack, which holds while `match` is above 0.1.
    const Match blurred = JudgeMatch(match - 0.01, Measured(0.1), Measured(1), DescriptorKind::kFaceplugin);
    EXPECT_FALSE(blurred.samePerson);
    EXPECT_NEAR(blurred.margin, MatchMargin(Measured(0.1)) * match / kMatchDistance, 1e-12);
    EXPECT_EQ(blurred.samePerson, blurred.similarity >= 80);
}

// A width of 4 would be refused on a measured face. Here `measured` keeps its default, so the
// width is ignored, while the visible share is still judged.
TEST(FaceQuality, UnmeasuredFaceIsJudgedByItsPlaceOnly) {
    FaceQuality quality;
    quality.width = 4;
    EXPECT_EQ(Refusal(quality), "");
    quality.visible = 0.2;
    EXPECT_EQ(Refusal(quality), "face mostly outside the picture");
}

// `side` is the largest tile side and `overlap` the least that neighbouring tiles share; `side`
// must be the greater, or the tiles could not advance.
struct Cover {
    long width;
    long height;
    long side;
    long overlap;
};

// A face no larger than the overlap is therefore seen whole by some tile instead of being cut at a
// border. The last case is the tightest: with a side of 600 and an overlap of 599, neighbouring
// tiles can lie at most one pixel apart.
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
        // Limited to the picture, because a square larger than it would leave the loops below with
        // nothing to check.
        const long square = std::min({c.overlap, c.width, c.height});
        // Steps of 7 px sample the positions to keep the test quick.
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
    // A picture without area yields no tiles, not one empty tile.
    EXPECT_TRUE(CoverWithTiles(0, 100, 600, 100).empty());
}

// The fewest spans of at most `side` over `length` that overlap by `overlap`.
long FewestSpans(long length, long side, long overlap) {
    // n spans reach n * (side - overlap) + overlap, so this is (length - overlap) / (side -
    // overlap) rounded up: 3000 with 1000 and 100 gives 3799 / 900 = 4. The first branch is needed
    // because a length below the overlap would come out as 0.
    return length <= side ? 1 : (length - overlap + side - overlap - 1) / (side - overlap);
}

// The last case sits on the boundary: 1900 px fits exactly in two spans of 1000 overlapping by
// 100, while 1901 px needs a third.
TEST(TileSearch, CoversWithTheFewestTilesOfOneSize) {
    const Cover cases[] = {
        {3000, 4000, 1000, 100}, {4000, 3000, 2000, 400}, {500, 300, 600, 100}, {1901, 1900, 1000, 100}};
    for (const Cover& c : cases) {
        const std::vector<Tile> tiles = CoverWithTiles(c.width, c.height, c.side, c.overlap);
        EXPECT_EQ(static_cast<long>(tiles.size()),
                  FewestSpans(c.width, c.side, c.overlap) * FewestSpans(c.height, c.side, c.overlap))
            << c.width << "x" << c.height;
        for (const Tile& tile : tiles) {
            EXPECT_EQ(tile.width, tiles.front().width);
            EXPECT_EQ(tile.height, tiles.front().height);
        }
    }
    // 3000 px in four spans of 825 rather than three of 1000 and one flush with the end.
    const std::vector<Tile> tiles = CoverWithTiles(3000, 4000, 1000, 100);
    // Four widths less three overlaps of 100 make 3000, so a width is 3300 / 4 = 825; down the
    // picture, five heights less four overlaps make 4000, so a height is 4400 / 5 = 880.
    EXPECT_EQ(tiles.front().width, 825);
    EXPECT_EQ(tiles.front().height, 880);
}

TEST(TileSearch, SearchesTheTilesNearestTheMiddleFirst) {
    std::vector<Tile> tiles = CoverWithTiles(3000, 4000, 1000, 100);
    MiddleFirst(tiles, 3000, 4000);
    const auto distance = [](const Tile& t) {
        return std::hypot(t.left + t.width / 2.0 - 1500, t.top + t.height / 2.0 - 2000);
    };
    // Four across by five down; the size is asserted before the indexing below relies on it.
    ASSERT_EQ(tiles.size(), 20u);
    EXPECT_LE(tiles.front().left, 1500);
    EXPECT_GE(tiles.front().left + tiles.front().width, 1500);
    for (std::size_t i = 1; i < tiles.size(); ++i) {
        // Not strictly less, since tiles placed symmetrically about the middle are equally far and
        // may come in either order.
        EXPECT_LE(distance(tiles[i - 1]), distance(tiles[i]));
    }
    // The corners last.
    EXPECT_TRUE(tiles.back().left == 0 || tiles.back().left + tiles.back().width == 3000);
    EXPECT_TRUE(tiles.back().top == 0 || tiles.back().top + tiles.back().height == 4000);
}

TEST(TileSearch, SweepsFullSizeThenEnlargedWithOverlapsForTheirFaces) {
    // A 4000 px picture searched on a 1000 px copy: faces under 320 px were too small for it.
    const std::vector<TilePass> passes = SmallFacePasses(0.25, 80);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].factor, 1);
    // The copy is a quarter of full size, so its smallest face of 80 px was 80 / 0.25 = 320 px in
    // the picture. An overlap of at least that keeps any face the copy missed whole in one tile.
    EXPECT_GE(passes[0].overlap, 320);
    EXPECT_GT(passes[0].side, passes[0].overlap);
    EXPECT_EQ(passes[1].factor, 2);
    // Enlarged twice, a face of 40 px reaches the 80 px the detector needs. Faces from 80 px are
    // left to the full-size sweep, so this overlap, in unenlarged pixels, can be smaller.
    EXPECT_GE(passes[1].overlap, 80);
    EXPECT_GT(passes[1].side, passes[1].overlap);
    // Each sweep's pyramid (shrinking by 6/5 a level) reaches its largest face and stops there: the
    // enlarged one short of 80 px, but past the 68 px from which the full-size one finds faces.
    const auto reach = [](int levels) { return std::pow(1.2, levels - 1); };
    EXPECT_GE(reach(passes[0].levels), passes[0].overlap / 80.0);
    // One level fewer must fall short, which rules out needless levels. For an overlap of 320 the
    // ratio is 4: nine levels reach 1.2^8 = 4.30, eight only 3.58.
    EXPECT_LT(reach(passes[0].levels - 1), passes[0].overlap / 80.0);
    // Four levels alone satisfy both bounds: 1.2^3 = 1.73 lies between 1.7 and 2, while three
    // levels reach 1.44 and five 2.07.
    EXPECT_GE(reach(passes[1].levels), 68 / 40.0);
    EXPECT_LT(reach(passes[1].levels), 2);
}

// The first two boxes share 36 x 40 = 1440 of the 1924 px they cover together, about three
// quarters, so they count as one face and the 0.9 survives. The third overlaps neither and stays
// despite its low score.
TEST(TileSearch, FaceFoundInTwoTilesIsKeptOnceWithItsBetterScore) {
    std::vector<DetectedFace> faces = {
        {{100, 100, 40, 40}, 0.2, 0, 16}, {{104, 98, 42, 42}, 0.9, 0, 16}, {{500, 100, 40, 40}, 0.1, 0, 16}};
    DropDuplicates(faces);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(faces[0].score, 0.9);
    EXPECT_EQ(faces[1].box.left, 500);
}

TEST(TileBudget, StopsOnProcessorTimeSpentOrAtThriceTheBudgetOnTheClock) {
    using namespace std::chrono_literals;
    // A made-up start, since MayStart takes the current time as an argument; the limits are tested
    // without waiting.
    const auto start = std::chrono::steady_clock::time_point{} + 1h;
    struct Case {
        const char* name;
        std::chrono::milliseconds spent;
        std::chrono::milliseconds elapsed;
        bool mayStart;
    };
    // Both limits are inclusive: 4000 ms spent stops the search, and so does 12000 ms elapsed,
    // while 11999 ms does not.
    for (const Case& c : {
             Case{"nothing spent", 0ms, 0ms, true},
             Case{"a busy machine: little spent, long on the clock", 1000ms, 11999ms, true},
             Case{"budget spent early", 4000ms, 2000ms, false},
             Case{"clock at thrice the budget", 100ms, 12000ms, false},
         }) {
        SCOPED_TRACE(c.name);
        TileBudget budget(4000ms, start);
        // Spent in two parts to show that the amounts add up; either half of the 4000 ms alone
        // would leave budget over.
        budget.Spend(c.spent / 2);
        budget.Spend(c.spent - c.spent / 2);
        EXPECT_EQ(budget.MayStart(start + c.elapsed), c.mayStart);
    }
}

// Wall-clock time would count the 50 ms of sleep, and process-wide time would count the work of
// other threads.
TEST(TileBudget, ThreadProcessorTimeCountsTheCallingThreadsWorkNotItsSleep) {
    using namespace std::chrono_literals;
    const auto before = ThreadProcessorTime();
    std::this_thread::sleep_for(50ms);
    const auto slept = ThreadProcessorTime() - before;
    // Volatile, so that the additions cannot be optimised away.
    volatile double sink = 0;
    const auto busyStart = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - busyStart < 50ms) {
        sink = sink + 1;
    }
    // Taking off both earlier amounts leaves the processor time used since the reading after the
    // sleep.
    const auto worked = ThreadProcessorTime() - before - slept;
    EXPECT_LT(slept, 20ms);
    // Compared with the sleep and not with 50 ms, because on a loaded machine the thread may get
    // the processor for just part of the loop.
    EXPECT_GT(worked, slept);
}

} // namespace

} // namespace ovrano::faced
