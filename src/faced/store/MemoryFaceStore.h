// The faces held in this process's memory only: bounded in number (the oldest face goes first) and in
// age, and lost when the process ends; the faces of each owner are counted exactly. Never fails.
#pragma once

#include "faced/store/FaceStore.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ovrano::faced {

class MemoryFaceStore : public FaceStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // clock defaults to the steady clock; tests pass their own.
    MemoryFaceStore(std::size_t maxFaces, std::chrono::milliseconds maxAge, Clock clock = {});

    Expected<std::string> Add(const FaceRecord& record) override;
    Expected<std::string> AddFor(const FaceRecord& record, const std::string& owner) override;
    Expected<std::size_t> HeldBy(const std::string& owner) override;
    Expected<std::vector<std::optional<FaceRecord>>> Find(const std::vector<std::string>& faceIds) override;
    StoreStatus Status() override;
    bool AnswersAtOnce() const override { return true; }

    std::size_t Size();

private:
    struct Entry {
        std::string id;
        FaceRecord record;
        std::chrono::steady_clock::time_point added;
        std::string owner; // empty: none
    };

    void DropExpired(std::chrono::steady_clock::time_point now);
    void DropOldest();

    const std::size_t m_maxFaces;
    const std::chrono::milliseconds m_maxAge;
    const Clock m_clock;
    std::mutex m_mutex;
    std::list<Entry> m_entries; // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byId;
    std::unordered_map<std::string, std::size_t> m_heldBy;
};

} // namespace ovrano::faced
