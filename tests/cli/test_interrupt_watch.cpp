// SIGINT and SIGTERM as a stop request while a watch lives, and nothing of the kind without them.
#include "cli/InterruptWatch.h"

#include <chrono>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

namespace ovrano {
namespace {

using namespace std::chrono_literals;

// Whether a stop is requested within a few seconds.
bool StopsSoon(const std::stop_source& source) {
    for (int i = 0; i < 500 && !source.stop_requested(); ++i) {
        std::this_thread::sleep_for(10ms);
    }
    return source.stop_requested();
}

class InterruptWatchTest : public testing::TestWithParam<int> {};

TEST_P(InterruptWatchTest, TheSignalRequestsAStop) {
    std::stop_source source;
    const InterruptWatch watch(source);
    ASSERT_EQ(std::raise(GetParam()), 0);
    EXPECT_TRUE(StopsSoon(source));
}

INSTANTIATE_TEST_SUITE_P(InterruptWatch, InterruptWatchTest, testing::Values(SIGINT, SIGTERM),
                         [](const testing::TestParamInfo<int>& info) {
                             return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

TEST(InterruptWatch, EndingWithoutASignalRequestsNoStop) {
    std::stop_source source;
    { const InterruptWatch watch(source); }
    EXPECT_FALSE(source.stop_requested());
}

// The wake with which a watch ends its worker is left in the pipe when a signal ended that worker
// first; the next watch must not take it for a signal of its own.
TEST(InterruptWatch, ALaterWatchIsNotStoppedByWhatAnEarlierOneLeft) {
    std::stop_source first;
    {
        const InterruptWatch watch(first);
        ASSERT_EQ(std::raise(SIGINT), 0);
        ASSERT_TRUE(StopsSoon(first));
    }
    std::stop_source second;
    const InterruptWatch watch(second);
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(second.stop_requested());
    ASSERT_EQ(std::raise(SIGTERM), 0);
    EXPECT_TRUE(StopsSoon(second));
}

} // namespace
} // namespace ovrano
