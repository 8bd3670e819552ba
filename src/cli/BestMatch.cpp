/*
 * Splits each pair index into its unknown and known picture and keeps the running best of one
 * unknown picture until all its comparisons are counted.
 */
#include "cli/BestMatch.h"

namespace ovrano {

std::optional<BestMatch> BestMatchFinder::Add(std::size_t index, const Verdict& verdict) {
    // With 3 known pictures, index 7 is unknown 2 and known 1.
    const std::size_t unknown = index / m_knownCount;
    const std::size_t known = index % m_knownCount;
    if (unknown != m_best.unknown || m_seen == 0) {
        m_best = BestMatch{};
        m_best.unknown = unknown;
        m_seen = 0;
    }
    ++m_seen;
    if (verdict.similarity && (!m_best.known || *verdict.similarity > m_best.similarity)) {
        m_best.known = known;
        m_best.similarity = *verdict.similarity;
    } else if (!verdict.similarity && m_best.failed++ == 0) {
        m_best.firstFailedKnown = known;
        m_best.firstFailure = verdict;
    }
    if (m_seen < m_knownCount) {
        return std::nullopt;
    }
    // Makes the next call start from a fresh m_best, whatever the move leaves behind.
    m_seen = 0;
    return std::move(m_best);
}

} // namespace ovrano
