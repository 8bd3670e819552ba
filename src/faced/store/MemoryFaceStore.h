// The faces held in this process's memory only: bounded in number (the oldest face goes first) and in
// age, and lost when the process ends. Never fails.
#pragma once

#include "faced/store/FaceStore.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <unordered_map>

namespace ovrano::faced {

class MemoryFaceStore : public FaceStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // clock defaults to the steady clock; tests pass their own.
    MemoryFaceStore(std::size_t maxFaces, std::chrono::milliseconds maxAge, Clock clock = {});

    Expected<std::string> Add(const FaceRecord& record) override;
    Expected<std::vector<std::optional<FaceRecord>>> Find(const std::vector<std::string>& faceIds) override;
    StoreStatus Status() override;

    std::size_t Size();

private:
    struct Entry {
        std::string id;
        FaceRecord record;
        std::chrono::steady_clock::time_point added;
    };

    void DropExpired(std::chrono::steady_clock::time_point now);

    const std::size_t m_maxFaces;
    const std::chrono::milliseconds m_maxAge;
    const Clock m_clock;
    std::mutex m_mutex;
    std::list<Entry> m_entries; // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byId;
};

} // namespace ovrano::faced
