// A fixed set of engines shared by the service's worker threads: a request borrows one for its
// detection and returns it when done, so that no engine serves two threads at once and the number of
// detections running together (and the memory they take) is bounded by the pool's size.
#pragma once

#include "faced/engine/FaceEngine.h"

#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace ovrano::faced {

class EnginePool {
public:
    // The pool owns the engines; there must be at least one.
    explicit EnginePool(std::vector<std::unique_ptr<FaceEngine>> engines);
    EnginePool(const EnginePool&) = delete;
    EnginePool& operator=(const EnginePool&) = delete;

    // An engine lent out; it goes back to the pool when the lease ends.
    class Lease {
    public:
        Lease(Lease&& other) noexcept;
        Lease& operator=(Lease&&) = delete;
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        ~Lease();
        FaceEngine& operator*() const { return *m_engine; }
        FaceEngine* operator->() const { return m_engine.get(); }

    private:
        friend class EnginePool;
        Lease(EnginePool* pool, std::unique_ptr<FaceEngine> engine);
        EnginePool* m_pool;
        std::unique_ptr<FaceEngine> m_engine;
    };

    // Waits until an engine is free. The pool must outlive every lease.
    Lease Acquire();
    std::size_t Size() const { return m_size; }
    // Engines lent out now.
    std::size_t Busy();

private:
    void Release(std::unique_ptr<FaceEngine> engine);

    std::mutex m_mutex;
    std::condition_variable m_freed;
    std::vector<std::unique_ptr<FaceEngine>> m_free;
    std::size_t m_size;
};

// The CPUs this process may run on (its affinity mask, which taskset, cgroups' cpusets and container
// limits narrow), at least 1: the default number of engines, one detection per CPU.
std::size_t UsableCpuCount();

} // namespace ovrano::faced
