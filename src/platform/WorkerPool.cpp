/*
 * Worker threads share one queue, which a single mutex guards together with the m_finishing flag.
 * Post adds at the back and wakes one sleeper; Finish sets the flag, wakes them all and joins
 * them. A worker leaves only when the flag is set and the queue is empty, so jobs already accepted
 * still run.
 */
#include "platform/WorkerPool.h"

#include <algorithm>
#include <system_error>

namespace ovrano {

WorkerPool::WorkerPool(std::size_t threads) {
    try {
        for (std::size_t i = 0; i < std::max<std::size_t>(threads, 1); ++i) {
            m_threads.emplace_back([this] { Work(); });
        }
    } catch (const std::system_error&) {
        if (m_threads.empty()) {
            throw;
        }
    }
}

WorkerPool::~WorkerPool() {
    Finish();
}

bool WorkerPool::Post(std::function<void()> job) {
    {
        const std::lock_guard lock(m_mutex);
        if (m_finishing) {
            return false;
        }
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_one();
    return true;
}

void WorkerPool::Finish() {
    {
        const std::lock_guard lock(m_mutex);
        m_finishing = true;
    }
    m_wake.notify_all();
    // Joined without the lock, which the workers need to empty the queue.
    for (std::thread& thread : m_threads) {
        thread.join();
    }
    m_threads.clear();
}

void WorkerPool::Work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_finishing || !m_jobs.empty(); });
            if (m_jobs.empty()) {
                return;
            }
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // Run unlocked, so that a job may itself call Post.
        job();
    }
}

} // namespace ovrano
