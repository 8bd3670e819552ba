// The faces that detections produced, by face id, held in memory only so that a comparison can refer
// to them. Bounded in number (the oldest face goes first) and in age. Safe for concurrent use.
#pragma once

#include "faced/FaceEngine.h"

#include <chrono>
#include <cstddef>
#include <functional>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace ovrano::faced {

class FaceStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // clock defaults to the steady clock; tests pass their own.
    FaceStore(std::size_t maxFaces, std::chrono::seconds maxAge, Clock clock = {});

    // Keeps the descriptor and returns its new id: 32 lower-case hex digits from the system's random
    // source, so that ids cannot be guessed.
    std::string Add(const FaceDescriptor& descriptor);

    // The descriptor of a face added less than maxAge ago and not yet evicted; nullopt otherwise.
    std::optional<FaceDescriptor> Find(const std::string& faceId);

    std::size_t Size();

private:
    struct Entry {
        std::string id;
        FaceDescriptor descriptor;
        std::chrono::steady_clock::time_point added;
    };

    void DropExpired(std::chrono::steady_clock::time_point now);

    const std::size_t m_maxFaces;
    const std::chrono::seconds m_maxAge;
    const Clock m_clock;
    std::mutex m_mutex;
    std::list<Entry> m_entries; // oldest first
    std::unordered_map<std::string, std::list<Entry>::iterator> m_byId;
};

} // namespace ovrano::faced
