// The threads on which detections run their side work (the turned searches and the retries of HOG, the
// tiles of the search for small faces) beside their own thread: made once, shared by the engines that
// hold it and joined when the last of them ends, so that no request starts a thread of its own.
// Thread-safe. A job's exception reaches the caller through its future; a job posted once the threads
// are ending runs on the caller's thread instead.
#pragma once

#include "platform/WorkerPool.h"

#include <cstddef>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

namespace ovrano::faced {

class SideWork {
public:
    // The most side jobs one detection runs at once (HOG's five retries): fewer threads would make a
    // lone detection slower than it need be.
    static constexpr std::size_t kJobsPerDetection = 5;

    explicit SideWork(std::size_t threads) : m_pool(threads) {}

    // Runs job() on one of the threads; the caller waits on the future, never a side job itself.
    template <typename Job> std::future<std::invoke_result_t<Job&>> Run(Job job) {
        using Result = std::invoke_result_t<Job&>;
        auto task = std::make_shared<std::packaged_task<Result()>>(std::move(job));
        std::future<Result> result = task->get_future();
        if (!m_pool.Post([task] { (*task)(); })) {
            (*task)();
        }
        return result;
    }

private:
    WorkerPool m_pool;
};

} // namespace ovrano::faced
