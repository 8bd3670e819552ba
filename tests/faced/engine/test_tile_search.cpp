// The detection's budget of processor time, which TileSearch.cpp keeps beside the tiles' own.
#include "faced/engine/Detector.h"
#include "faced/engine/TileSearch.h"

#include <gtest/gtest.h>
#include <thread>

namespace ovrano::faced {

namespace {

using namespace std::chrono_literals;

TEST(DetectionBudget, CountsSideThreadsAndRemembersARefusal) {
    DetectionBudget budget(10s);
    EXPECT_TRUE(budget.MayStart());
    EXPECT_GT(budget.Remaining(), 9s);
    // A side thread's work counts as the detection's own.
    std::thread side([&budget] { budget.Spend(6s); });
    side.join();
    EXPECT_LT(budget.Remaining(), 4s + 1ms);
    EXPECT_TRUE(budget.MayStart());
    EXPECT_FALSE(budget.CutShort());
    budget.Spend(5s);
    EXPECT_EQ(budget.Remaining(), 0ns);
    EXPECT_FALSE(budget.MayStart());
    EXPECT_TRUE(budget.CutShort());
}

TEST(DetectionBudget, AZeroLimitBoundsNothing) {
    DetectionBudget budget(0ns);
    budget.Spend(1h);
    EXPECT_FALSE(budget.Bounded());
    EXPECT_TRUE(budget.MayStart());
    EXPECT_FALSE(budget.CutShort());
}

} // namespace

} // namespace ovrano::faced
