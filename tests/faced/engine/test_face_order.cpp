/*
 * Checks the strict order in which FaceBefore ranks two faces: size first, then score, then
 * nearness to the picture's centre. Face builds the faces from the figures that matter here, and
 * the parameterized suite asks about every pair both ways round, so a tie or a contradiction fails
 * as surely as a wrong order.
 */
#include "faced/engine/FaceEngine.h"

#include <gtest/gtest.h>
#include <ostream>

namespace ovrano::faced {

namespace {

DetectedFace Face(double size, double score, long left, long top) {
    DetectedFace face;
    face.box = FaceBox{left, top, 100, 100};
    face.score = score;
    face.size = size;
    return face;
}

struct OrderCase {
    const char* name;
    DetectedFace first;
    DetectedFace second;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// OrderCase; without it a failure would print the raw bytes.
void PrintTo(const OrderCase& c, std::ostream* os) {
    *os << c.name;
}

class FaceOrder : public testing::TestWithParam<OrderCase> {};

// In a 1000 x 1000 picture, whose centre the box at (450, 450) covers.
TEST_P(FaceOrder, TakesTheFirstBeforeTheSecondAndNeverBoth) {
    EXPECT_TRUE(FaceBefore(GetParam().first, GetParam().second, 1000, 1000));
    EXPECT_FALSE(FaceBefore(GetParam().second, GetParam().first, 1000, 1000));
}

// In the last case the box centres are (500, 350) and (300, 500), 150 and 200 px from the middle;
// vertical offsets alone would pick the second.
INSTANTIATE_TEST_SUITE_P(
    Faces, FaceOrder,
    testing::Values(OrderCase{"a tenth of a pixel larger beats a higher score and the centre",
                              Face(50.1, 0.2, 0, 0), Face(50.0, 2.0, 450, 450)},
                    OrderCase{"of equal sizes, the higher score beats the centre", Face(50, 0.6, 0, 0),
                              Face(50, 0.5, 450, 450)},
                    OrderCase{"of equal sizes and scores, the nearer to the centre", Face(50, 0.5, 460, 430),
                              Face(50, 0.5, 400, 400)},
                    OrderCase{"nearness counts both directions", Face(50, 0.5, 450, 300),
                              Face(50, 0.5, 250, 450)}));

TEST(FaceOrder, IsNoOrderBetweenAFaceAndItself) {
    const DetectedFace face = Face(50, 0.5, 10, 10);
    EXPECT_FALSE(FaceBefore(face, face, 1000, 1000));
}

} // namespace

} // namespace ovrano::faced
