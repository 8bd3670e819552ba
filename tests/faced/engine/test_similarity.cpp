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

INSTANTIATE_TEST_SUITE_P(Similarity, SimilarityTable,
                         testing::Values(Point{0.0, 100.0}, Point{0.3, 90.0}, Point{0.6, 80.0},
                                         Point{0.9, 40.0}, Point{1.2, 0.0}, Point{2.0, 0.0},
                                         Point{1e9, 0.0}));

TEST(Similarity, FallsAsTheDistanceGrows) {
    double previous = SimilarityFromDistance(0);
    for (int step = 1; step <= 300; ++step) {
        const double current = SimilarityFromDistance(step * 0.005);
        EXPECT_LE(current, previous) << "at distance " << step * 0.005;
        previous = current;
    }
}

TEST(Similarity, MatchesExactlyAtTheThreshold) {
    EXPECT_GE(SimilarityFromDistance(kMatchDistance - 1e-9), kMatchSimilarity);
    EXPECT_LT(SimilarityFromDistance(kMatchDistance + 1e-9), kMatchSimilarity);
    EXPECT_EQ(SimilarityFromDistance(std::nan("")), 0.0);
}

TEST(DescriptorDistance, IsEuclidean) {
    FaceDescriptor a{};
    FaceDescriptor b{};
    EXPECT_EQ(DescriptorDistance(a, b), 0.0);
    a[0] = 3;
    b[127] = 4;
    EXPECT_DOUBLE_EQ(DescriptorDistance(a, b), 5.0);
    EXPECT_DOUBLE_EQ(DescriptorDistance(b, a), 5.0);
}

} // namespace

} // namespace ovrano::faced
