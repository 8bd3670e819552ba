// The folder form's best match: pair index u * K + k compares known picture k with unknown picture u
// (K known pictures), and once all K comparisons of an unknown picture came in, it has its best match.
#pragma once

#include "cli/Tally.h"

#include <cstddef>
#include <optional>

namespace ovrano {

struct BestMatch {
    std::size_t unknown = 0;
    std::optional<std::size_t>
        known; // the highest similarity (the first of equal ones); none when all failed
    double similarity = 0;
    std::size_t failed = 0;
    std::size_t firstFailedKnown = 0; // with failed > 0
    Verdict firstFailure;
};

class BestMatchFinder {
public:
    explicit BestMatchFinder(std::size_t knownCount) : m_knownCount(knownCount) {}

    // Takes the verdicts in list order, with gaps where a stopped run made none; the best match of an
    // unknown picture when this was its last comparison, none else (and never for one with a gap).
    std::optional<BestMatch> Add(std::size_t index, const Verdict& verdict);

private:
    std::size_t m_knownCount;
    BestMatch m_best;
    std::size_t m_seen = 0;
};

} // namespace ovrano
