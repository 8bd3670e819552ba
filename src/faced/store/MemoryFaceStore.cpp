#include "faced/store/MemoryFaceStore.h"

namespace ovrano::faced {

MemoryFaceStore::MemoryFaceStore(std::size_t maxFaces, std::chrono::milliseconds maxAge, Clock clock)
    : m_maxFaces(maxFaces), m_maxAge(maxAge),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {}

Expected<std::string> MemoryFaceStore::Add(const FaceRecord& record) {
    return AddFor(record, "");
}

Expected<std::string> MemoryFaceStore::AddFor(const FaceRecord& record, const std::string& owner) {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    DropExpired(now);
    std::string id = NewFaceId();
    while (m_byId.contains(id)) {
        id = NewFaceId();
    }
    m_entries.push_back(Entry{id, record, now, owner});
    m_byId.emplace(id, std::prev(m_entries.end()));
    if (!owner.empty()) {
        ++m_heldBy[owner];
    }
    while (m_entries.size() > m_maxFaces) {
        DropOldest();
    }
    return id;
}

Expected<std::size_t> MemoryFaceStore::HeldBy(const std::string& owner) {
    std::lock_guard lock(m_mutex);
    DropExpired(m_clock());
    const auto found = m_heldBy.find(owner);
    return found == m_heldBy.end() ? std::size_t{0} : found->second;
}

void MemoryFaceStore::DropOldest() {
    const Entry& oldest = m_entries.front();
    if (!oldest.owner.empty()) {
        const auto held = m_heldBy.find(oldest.owner);
        if (held != m_heldBy.end() && --held->second == 0) {
            m_heldBy.erase(held);
        }
    }
    m_byId.erase(oldest.id);
    m_entries.pop_front();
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
        DropOldest();
    }
}

} // namespace ovrano::faced
