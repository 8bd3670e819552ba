// The side threads of detections: answers and failures reach the waiting caller, and many waiters
// share few threads without any of them starting its own.
#include "faced/engine/SideWork.h"

#include <gtest/gtest.h>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace ovrano::faced {

namespace {

TEST(SideWork, AnswersAndFailuresReachTheCallerOnTheSameFewThreads) {
    SideWork work(2);
    std::vector<std::future<std::thread::id>> ids;
    for (int i = 0; i < 20; ++i) {
        ids.push_back(work.Run([] { return std::this_thread::get_id(); }));
    }
    std::set<std::thread::id> seen;
    for (auto& id : ids) {
        seen.insert(id.get());
    }
    EXPECT_LE(seen.size(), 2u);
    EXPECT_FALSE(seen.contains(std::this_thread::get_id()));

    auto failed = work.Run([]() -> int { throw std::runtime_error("side search failed"); });
    EXPECT_THROW(failed.get(), std::runtime_error);
    // The thread that ran the failed job serves the next one.
    EXPECT_EQ(work.Run([] { return 7; }).get(), 7);
}

} // namespace

} // namespace ovrano::faced
