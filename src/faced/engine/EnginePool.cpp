#include "faced/engine/EnginePool.h"

namespace ovrano::faced {

EnginePool::EnginePool(std::vector<std::unique_ptr<FaceEngine>> engines)
    : m_free(std::move(engines)), m_size(m_free.size()) {}

EnginePool::Lease::Lease(EnginePool* pool, std::unique_ptr<FaceEngine> engine)
    : m_pool(pool), m_engine(std::move(engine)) {}

EnginePool::Lease::Lease(Lease&& other) noexcept
    : m_pool(other.m_pool), m_engine(std::move(other.m_engine)) {}

EnginePool::Lease::~Lease() {
    if (m_engine) {
        m_pool->Release(std::move(m_engine));
    }
}

EnginePool::Lease EnginePool::Acquire() {
    std::unique_lock lock(m_mutex);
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
    m_freed.notify_one();
}

} // namespace ovrano::faced
