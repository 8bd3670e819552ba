// Slows down the guessing of credentials: an address whose checks failed a few times in a row is
// refused for a pause, twice as long after each further failure up to a cap; a passed check, or a
// long quiet time, forgets the address. An IPv6 address counts as its /64. Safe to use from several
// threads. This one counts in this process; the service counts in a shared store as well where it has
// one, with the same policy.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <unordered_map>

namespace ovrano::faced {

struct ThrottlePolicy {
    // Failures in a row before the first pause, which begins with the last of them.
    unsigned failuresBeforePause = 5;
    std::chrono::seconds firstPause{1};
    std::chrono::seconds longestPause{60};
    // An address without a failure for this long starts afresh.
    std::chrono::seconds forgetAfter{15 * 60};
    // Addresses remembered at most: beyond, the one whose last failure lies furthest back among those
    // not paused goes first (a flood of new addresses does not free a paused one); only when all are
    // paused, the one whose pause ends first.
    std::size_t addresses = 10000;
};

class CredentialThrottle {
public:
    using Clock = std::chrono::steady_clock;

    explicit CredentialThrottle(ThrottlePolicy policy = {}) : m_policy(policy) {}

    // How long the address must still wait before its next check, rounded up to whole seconds; zero
    // when it may be checked now.
    std::chrono::seconds Pause(const std::string& address, Clock::time_point now);
    void Failed(const std::string& address, Clock::time_point now);
    void Passed(const std::string& address);

    // The pause after this many failures in a row; zero before the first pause.
    static std::chrono::seconds PauseAfter(const ThrottlePolicy& policy, std::int64_t failures);

private:
    struct Entry {
        unsigned failures = 0;
        Clock::time_point lastFailure;
        Clock::time_point pausedUntil;
        std::list<std::string>::iterator age;
    };
    void Forget(Clock::time_point now);
    void Evict(Clock::time_point now);

    const ThrottlePolicy m_policy;
    std::mutex m_mutex;
    std::unordered_map<std::string, Entry> m_entries;
    // Addresses by their last failure, the latest first.
    std::list<std::string> m_byAge;
};

} // namespace ovrano::faced
