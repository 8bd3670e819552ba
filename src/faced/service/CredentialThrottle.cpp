/*
 * Counts failed checks per address group in a map, with a list beside it that orders the same keys
 * by last failure. Each map entry holds its own position in the list, so both must change
 * together, under the one mutex. A caller asks Pause before a check and then reports the outcome
 * with Failed or Passed.
 */
#include "faced/service/CredentialThrottle.h"

#include "faced/http/ClientAddress.h"

#include <algorithm>

namespace ovrano::faced {

std::chrono::seconds CredentialThrottle::Pause(const std::string& address, Clock::time_point now) {
    const std::string key = AddressGroup(address);
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found == m_entries.end() || found->second.pausedUntil <= now) {
        return std::chrono::seconds(0);
    }
    // Rounding down would turn a remaining 200 ms into zero, which reads as no wait at all.
    return std::chrono::ceil<std::chrono::seconds>(found->second.pausedUntil - now);
}

void CredentialThrottle::Failed(const std::string& address, Clock::time_point now) {
    const std::string key = AddressGroup(address);
    const std::lock_guard lock(m_mutex);
    Forget(now);
    auto [found, added] = m_entries.try_emplace(key);
    Entry& entry = found->second;
    if (added) {
        m_byAge.push_front(key);
    } else {
        // splice moves the node without copying it, so the iterators held by other entries stay
        // valid.
        m_byAge.splice(m_byAge.begin(), m_byAge, entry.age);
    }
    entry.age = m_byAge.begin();
    entry.lastFailure = now;
    ++entry.failures;
    if (entry.failures >= m_policy.failuresBeforePause) {
        entry.pausedUntil = now + PauseAfter(m_policy, entry.failures);
    }
    while (m_entries.size() > m_policy.addresses) {
        Evict(now);
    }
}

std::chrono::seconds CredentialThrottle::PauseAfter(const ThrottlePolicy& policy, std::int64_t failures) {
    if (failures < policy.failuresBeforePause) {
        return std::chrono::seconds(0);
    }
    // Doubling stops at the cap long before the shift could overflow.
    const auto doublings = std::min<std::int64_t>(failures - policy.failuresBeforePause, 20);
    // With the default policy, the 5th failure gives 1 s, the 6th 2 s, and the 11th 64 s, cut to
    // 60 s.
    return std::min<std::chrono::seconds>(policy.firstPause * (1LL << doublings), policy.longestPause);
}

void CredentialThrottle::Evict(Clock::time_point now) {
    // The oldest that is not paused; when all are, the one whose pause ends first.
    auto chosen = m_byAge.end();
    // The list must not be empty here; Failed calls this only while the map is over its limit.
    for (auto at = std::prev(m_byAge.end());; --at) {
        const Entry& entry = m_entries.at(*at);
        if (entry.pausedUntil <= now) {
            chosen = at;
            break;
        }
        if (chosen == m_byAge.end() || entry.pausedUntil < m_entries.at(*chosen).pausedUntil) {
            chosen = at;
        }
        if (at == m_byAge.begin()) {
            break;
        }
    }
    // The map goes first, as its key is read from the list node that the next line destroys.
    m_entries.erase(*chosen);
    m_byAge.erase(chosen);
}

void CredentialThrottle::Passed(const std::string& address) {
    const std::string key = AddressGroup(address);
    const std::lock_guard lock(m_mutex);
    const auto found = m_entries.find(key);
    if (found != m_entries.end()) {
        m_byAge.erase(found->second.age);
        m_entries.erase(found);
    }
}

// Expects m_mutex to be held already. The back of the list has the oldest failure, so the first
// entry still recent ends the scan.
void CredentialThrottle::Forget(Clock::time_point now) {
    while (!m_byAge.empty()) {
        const auto oldest = m_entries.find(m_byAge.back());
        if (now - oldest->second.lastFailure < m_policy.forgetAfter) {
            return;
        }
        m_entries.erase(oldest);
        m_byAge.pop_back();
    }
}

} // namespace ovrano::faced
