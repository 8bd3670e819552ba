// A fixed set of threads that run queued jobs in the order they were posted. Jobs must not throw (one
// that does ends the process); whatever they report, they report themselves.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace ovrano {

class WorkerPool {
public:
    // At least one thread. Where the system gives fewer than asked, the pool works with those it gave;
    // std::system_error when it gives none.
    explicit WorkerPool(std::size_t threads);
    // Finishes.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // Queues a job; false once Finish() has begun, and then the job will not run. Safe from any thread,
    // also from a job.
    bool Post(std::function<void()> job);
    // Runs every job queued so far, refuses new ones and ends the threads; returns when they have
    // ended. Not from a job.
    void Finish();

private:
    void Work();

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_finishing = false;
    std::vector<std::thread> m_threads;
};

} // namespace ovrano
