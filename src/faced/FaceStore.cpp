/*
 * Holds descriptors in a list ordered by insertion, with a hash map from id to list position, both
 * guarded by one mutex. Add, Find and Size each take the lock, read the clock and drop expired
 * faces before their own work, so expiry needs no timer or thread. An entry leaves the map and the
 * list together.
 */
#include "faced/FaceStore.h"

#include <cstdlib>
#include <sodium.h>

namespace ovrano::faced {

namespace {

std::string NewFaceId() {
    unsigned char random[16];
    randombytes_buf(random, sizeof random);
    char hex[2 * sizeof random + 1];
    sodium_bin2hex(hex, sizeof hex, random, sizeof random);
    return hex;
}

} // namespace

FaceStore::FaceStore(std::size_t maxFaces, std::chrono::seconds maxAge, Clock clock)
    : m_maxFaces(maxFaces), m_maxAge(maxAge),
      m_clock(clock ? std::move(clock) : Clock([] { return std::chrono::steady_clock::now(); })) {
    if (sodium_init() < 0) {
        // Without a random source, face ids could be guessed; no service is better than that.
        std::abort();
    }
}

std::string FaceStore::Add(const FaceDescriptor& descriptor) {
    std::lock_guard lock(m_mutex);
    // Read under the lock, so that times do not decrease along the list and DropExpired can stop
    // at the first entry still young enough.
    const auto now = m_clock();
    DropExpired(now);
    std::string id = NewFaceId();
    while (m_byId.contains(id)) {
        id = NewFaceId();
    }
    m_entries.push_back(Entry{id, descriptor, now});
    m_byId.emplace(id, std::prev(m_entries.end()));
    // With a maximum of 0 even the new face goes, and its id finds nothing.
    while (m_entries.size() > m_maxFaces) {
        m_byId.erase(m_entries.front().id);
        m_entries.pop_front();
    }
    return id;
}

std::optional<FaceDescriptor> FaceStore::Find(const std::string& faceId) {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    DropExpired(now);
    const auto found = m_byId.find(faceId);
    if (found == m_byId.end()) {
        return std::nullopt;
    }
    return found->second->descriptor;
}

std::size_t FaceStore::Size() {
    std::lock_guard lock(m_mutex);
    const auto now = m_clock();
    DropExpired(now);
    return m_entries.size();
}

// The caller holds m_mutex. The map entry goes first, because its key is read from the list entry.
void FaceStore::DropExpired(std::chrono::steady_clock::time_point now) {
    while (!m_entries.empty() && now - m_entries.front().added >= m_maxAge) {
        m_byId.erase(m_entries.front().id);
        m_entries.pop_front();
    }
}

} // namespace ovrano::faced
