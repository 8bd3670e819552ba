/*
 * Lends engines from a mutex-guarded free list: Acquire waits for one and wraps it in a lease,
 * whose destructor hands it back through Release.
 */
#include "faced/engine/EnginePool.h"

#include <algorithm>
#include <sched.h>
#include <thread>

namespace ovrano::faced {

// m_free is declared before m_size, so it already holds the engines when its length is read.
EnginePool::EnginePool(std::vector<std::unique_ptr<FaceEngine>> engines)
    : m_free(std::move(engines)), m_size(m_free.size()) {}

EnginePool::Lease::Lease(EnginePool* pool, std::unique_ptr<FaceEngine> engine)
    : m_pool(pool), m_engine(std::move(engine)) {}

EnginePool::Lease::Lease(Lease&& other) noexcept
    : m_pool(other.m_pool), m_engine(std::move(other.m_engine)) {}

EnginePool::Lease::~Lease() {
    // A moved-from lease holds null, so an engine goes back only once.
    if (m_engine) {
        m_pool->Release(std::move(m_engine));
    }
}

EnginePool::Lease EnginePool::Acquire() {
    std::unique_lock lock(m_mutex);
    // Checked again after each wake-up, as another thread may have taken the engine first.
    m_freed.wait(lock, [this] { return !m_free.empty(); });
    std::unique_ptr<FaceEngine> engine = std::move(m_free.back());
    m_free.pop_back();
    return Lease(this, std::move(engine));
}

std::size_t EnginePool::Busy() {
    std::lock_guard lock(m_mutex);
    return m_size - m_free.size();
}

void EnginePool::Release(std::unique_ptr<FaceEngine> engine) {
    {
        std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(engine));
    }
    // Unlocked first, so the woken thread does not block on this one's lock.
    m_freed.notify_one();
}

std::size_t UsableCpuCount() {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    // Pid 0 asks for the calling thread's mask.
    if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
        if (const int count = CPU_COUNT(&mask); count > 0) {
            return static_cast<std::size_t>(count);
        }
    }
    // Beyond CPU_SETSIZE CPUs the call fails with this mask size; every core is then a fair guess.
    return std::max(1U, std::thread::hardware_concurrency());
}

} // namespace ovrano::faced
