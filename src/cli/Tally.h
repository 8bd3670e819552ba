// What the batch forms make of each pair's result (its Verdict, as the records show it) and what the
// summary on standard error counts of them.
#pragma once

#include "core/BatchCompare.h"

#include <cstddef>
#include <map>
#include <optional>
#include <string>

namespace ovrano {

struct Verdict {
    std::optional<double> similarity; // finite
    std::string error;                // the compare command's message, or what the record says instead
    std::string reason;
    std::string failure; // the kind, for the summary; empty with a similarity
};

// error and reason in UTF-8, as the records carry them.
Verdict VerdictOf(const PairResult& result);

struct Tally {
    std::size_t pairs = 0;
    std::size_t compared = 0;
    std::size_t matches = 0;
    std::size_t failed = 0;
    std::map<std::string, std::size_t> failures; // by kind

    void Count(const Verdict& verdict, double threshold);
};

// The summary's lines, each ended by a line break: "ovrano-compare: 4 pairs in 1.2 s: 3 compared, ..."
// and, when any failed, the failures by kind. `extra` goes at the end of the first line.
std::string SummaryText(const Tally& tally, const BatchCounts& counts, double threshold, double seconds,
                        const std::string& extra);

} // namespace ovrano
