/*
 * Turns the distance between two face descriptors into a percentage and checks both halves of that
 * step. SimilarityFromDistance is held to fixed points, to never rising, and to the match distance
 * of each descriptor kind. The tests of DescriptorDistance start from all-zero descriptors and set
 * a few values by hand, so that each expected distance can be worked out on paper.
 */
#include "faced/engine/Similarity.h"

#include <cmath>
#include <gtest/gtest.h>
#include <ostream>

namespace ovrano::faced {

namespace {

struct Point {
    double distance;
    double similarity;
};

void PrintTo(const Point& p, std::ostream* os) {
    *os << "distance " << p.distance;
}

class SimilarityTable : public testing::TestWithParam<Point> {};

TEST_P(SimilarityTable, MapsDistanceToPercent) {
    EXPECT_NEAR(SimilarityFromDistance(GetParam().distance), GetParam().similarity, 1e-9);
}

// The points lie on two straight slopes: 10 percent lost per 0.3 up to 0.6, then 40 per 0.3 down
// to 0 at 1.2. Past that the answer stays 0 and does not go negative.
INSTANTIATE_TEST_SUITE_P(Similarity, SimilarityTable,
                         testing::Values(Point{0.0, 100.0}, Point{0.3, 90.0}, Point{0.6, 80.0},
                                         Point{0.9, 40.0}, Point{1.2, 0.0}, Point{2.0, 0.0},
                                         Point{1e9, 0.0}));

TEST(Similarity, FallsAsTheDistanceGrows) {
    double previous = SimilarityFromDistance(0);
    // 300 steps of 0.005 reach 1.5, so the flat end past 1.2 is covered too; that is why equal
    // neighbours are allowed.
    for (int step = 1; step <= 300; ++step) {
        const double current = SimilarityFromDistance(step * 0.005);
        EXPECT_LE(current, previous) << "at distance " << step * 0.005;
        previous = current;
    }
}

TEST(Similarity, MatchesExactlyAtTheThresholdOfEachKind) {
    for (const DescriptorKind kind : {DescriptorKind::kDlib, DescriptorKind::kFaceplugin}) {
        const double match = MatchDistance(kind);
        EXPECT_GE(SimilarityFromDistance(match - 1e-9, match), kMatchSimilarity) << DescriptorName(kind);
        EXPECT_LT(SimilarityFromDistance(match + 1e-9, match), kMatchSimilarity) << DescriptorName(kind);
        EXPECT_EQ(SimilarityFromDistance(2 * match, match), 0.0) << DescriptorName(kind);
    }
    // DescriptorDistance gives NaN for a pair that cannot be compared, so such a pair must end as
    // no likeness at all.
    EXPECT_EQ(SimilarityFromDistance(std::nan("")), 0.0);
}

FaceDescriptor Zeros(DescriptorKind kind) {
    return FaceDescriptor{kind, std::vector<float>(DescriptorLength(kind), 0.0f)};
}

TEST(DescriptorDistance, IsEuclideanForDlib) {
    FaceDescriptor a = Zeros(DescriptorKind::kDlib);
    FaceDescriptor b = Zeros(DescriptorKind::kDlib);
    EXPECT_EQ(DescriptorDistance(a, b), 0.0);
    a.values[0] = 3;
    // The first and the last of the 128 values differ, so a loop that stops early shows: sqrt(9 +
    // 16) = 5.
    b.values[127] = 4;
    EXPECT_DOUBLE_EQ(DescriptorDistance(a, b), 5.0);
    EXPECT_DOUBLE_EQ(DescriptorDistance(b, a), 5.0);
}

TEST(DescriptorDistance, IsTheCosineDistanceForFaceplugin) {
    // Each side is a vector in two dimensions. A zero vector has no angle; the last case expects
    // the greatest cosine distance, 2.0, for it.
    struct Case {
        float ax, ay, bx, by;
        double distance;
    };
    // Lengths differ on purpose: only the angle counts.
    for (const Case& c : {Case{1, 0, 3, 0, 0.0}, Case{1, 0, 0, 2, 1.0}, Case{2, 0, -1, 0, 2.0},
                          Case{1, 1, 1, 0, 1.0 - std::sqrt(0.5)}, Case{0, 0, 1, 0, 2.0}}) {
        FaceDescriptor a = Zeros(DescriptorKind::kFaceplugin);
        FaceDescriptor b = Zeros(DescriptorKind::kFaceplugin);
        a.values[0] = c.ax;
        a.values[511] = c.ay;
        b.values[0] = c.bx;
        b.values[511] = c.by;
        EXPECT_NEAR(DescriptorDistance(a, b), c.distance, 1e-6)
            << c.ax << "," << c.ay << " to " << c.bx << "," << c.by;
    }
}

TEST(DescriptorDistance, IsNoNumberForDescriptorsThatCannotBeCompared) {
    FaceDescriptor shortDlib = Zeros(DescriptorKind::kDlib);
    shortDlib.values.pop_back();
    FaceDescriptor unknown = Zeros(DescriptorKind::kDlib);
    // Both sides of this pair agree in kind and length, so only the unknown kind can be the reason
    // to refuse.
    unknown.kind = static_cast<DescriptorKind>(9);
    const FaceDescriptor pairs[][2] = {
        {Zeros(DescriptorKind::kDlib), Zeros(DescriptorKind::kFaceplugin)},
        {Zeros(DescriptorKind::kDlib), shortDlib},
        {unknown, unknown},
    };
    for (const auto& pair : pairs) {
        EXPECT_FALSE(Comparable(pair[0], pair[1]));
        EXPECT_TRUE(std::isnan(DescriptorDistance(pair[0], pair[1])));
    }
    EXPECT_TRUE(Comparable(Zeros(DescriptorKind::kFaceplugin), Zeros(DescriptorKind::kFaceplugin)));
}

} // namespace

} // namespace ovrano::faced
