#include "faced/store/MemoryFaceStore.h"

namespace ovrano::faced {

MemoryFaceStore::MemoryFaceStore(std::size_t maxFaces, std::chrono::milliseconds maxAge, Clock clock)
    : m_maxFaces(maxFaces), m_maxAge(maxAge),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

Expected<std::string> MemoryFaceStore::Add(const FaceRecord& record) {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    DropExpired(now);
    std::string id = NewFaceId();
    while (m_byId.contains(id)) {
        id = NewFaceId();
    }
    m_entries.push_back(Entry{id, record, now});
    m_byId.emplace(id, std::prev(m_entries.end()));
    while (m_entries.size() > m_maxFaces) {
        m_byId.erase(m_entries.front().id);
        m_entries.pop_front();
    }
    return id;
}

Expected<std::vector<std::optional<FaceRecord>>>
MemoryFaceStore::Find(const std::vector<std::string>& faceIds) {
    std::lock_guard lock(m_mutex);
    DropExpired(m_clock());
    std::vector<std::optional<FaceRecord>> records;
    for (const std::string& id : faceIds) {
        const auto found = m_byId.find(id);
        records.push_back(found == m_byId.end() ? std::nullopt : std::optional(found->second->record));
    }
    return records;
}

StoreStatus MemoryFaceStore::Status() {
    return StoreStatus{true, "memory", "this process", "", Size()};
}

std::size_t MemoryFaceStore::Size() {
    std::lock_guard lock(m_mutex);
    DropExpired(m_clock());
    return m_entries.size();
}

void MemoryFaceStore::DropExpired(std::chrono::steady_clock::time_point now) {
    while (!m_entries.empty() && now - m_entries.front().added >= m_maxAge) {
        m_byId.erase(m_entries.front().id);
        m_entries.pop_front();
    }
}

} // namespace ovrano::faced
