// The worker pool: every job posted before Finish runs, on as many threads as asked, and none after.
#include "platform/WorkerPool.h"

#include <atomic>
#include <chrono>
#include <gtest/gtest.h>
#include <mutex>
#include <set>
#include <thread>

namespace ovrano {

namespace {

using namespace std::chrono_literals;

// The counter is declared before the pool, so it outlives the worker threads that hold a reference
// to it. The last check repeats the count to show that the refused job did not run either.
TEST(WorkerPool, FinishRunsEveryJobPostedBeforeIt) {
    std::atomic<int> ran{0};
    WorkerPool pool(3);
    for (int i = 0; i < 200; ++i) {
        ASSERT_TRUE(pool.Post([&ran] { ++ran; }));
    }
    pool.Finish();
    EXPECT_EQ(ran, 200);
    EXPECT_FALSE(pool.Post([&ran] { ++ran; }));
    EXPECT_EQ(ran, 200);
}

TEST(WorkerPool, RunsJobsOnAsManyThreadsAtOnce) {
    constexpr int kThreads = 3;
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::atomic<int> running{0};
    std::atomic<int> mostRunning{0};
    {
        WorkerPool pool(kThreads);
        for (int i = 0; i < kThreads; ++i) {
            pool.Post([&] {
                // The count is never lowered, so a job that leaves early cannot strand the others
                // in the wait below.
                const int now = ++running;
                // Raises the maximum without a lock: a failed exchange reloads `seen`, and the
                // loop ends once another thread has stored a value at least as large.
                for (int seen = mostRunning; now > seen && !mostRunning.compare_exchange_weak(seen, now);) {
                }
                // Each job waits until all are running or a generous time has passed.
                for (int waited = 0; running < kThreads && waited < 2000; ++waited) {
                    std::this_thread::sleep_for(1ms);
                }
                // std::set is not safe for concurrent inserts.
                const std::lock_guard lock(mutex);
                threads.insert(std::this_thread::get_id());
            });
        }
    }
    EXPECT_EQ(mostRunning, kThreads);
    // A thread that ran two jobs would appear once, leaving fewer than three ids.
    EXPECT_EQ(threads.size(), static_cast<std::size_t>(kThreads));
}

TEST(WorkerPool, AJobMayPostAnother) {
    std::atomic<int> ran{0};
    {
        WorkerPool pool(1);
        pool.Post([&] {
            ++ran;
            pool.Post([&ran] { ++ran; });
        });
        // Waiting inside the block keeps the pool alive until the inner Post has been made and its
        // job has run.
        while (ran < 2) {
            std::this_thread::sleep_for(1ms);
        }
    }
    EXPECT_EQ(ran, 2);
}

TEST(WorkerPool, ZeroThreadsStillRunsJobs) {
    std::atomic<bool> ran{false};
    {
        // The flag is checked after the block, once the pool has been destroyed.
        WorkerPool pool(0);
        pool.Post([&ran] { ran = true; });
    }
    EXPECT_TRUE(ran);
}

} // namespace

} // namespace ovrano
