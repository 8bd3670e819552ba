// What the batch forms make of each pair's result (its Verdict, as the records show it) and what the
// summary on standard error counts of them.
#pragma once

#include "core/BatchCompare.h"
#include "platform/Reason.h"

#include <cstddef>
#include <cstring>
#include <map>
#include <optional>
#include <string>

namespace ovrano {

struct Verdict {
    std::optional<double> similarity;    // finite
    std::string error;                   // the compare command's message, or what the record says instead
    std::string reason;                  // in English: records are read by programs too
    const ReasonText* failure = nullptr; // the kind, for the summary; null with a similarity
};

// error and reason in UTF-8, as the records carry them.
Verdict VerdictOf(const PairResult& result);

// Kinds in the order of their English, so that the summary's order does not follow the language.
struct ByEnglish {
    bool operator()(const ReasonText* a, const ReasonText* b) const {
        return std::strcmp(a->english, b->english) < 0;
    }
};

struct Tally {
    std::size_t pairs = 0;
    std::size_t compared = 0;
    std::size_t matches = 0;
    std::size_t failed = 0;
    std::map<const ReasonText*, std::size_t, ByEnglish> failures; // by kind

    void Count(const Verdict& verdict, double threshold);
};

// The summary's lines in `language`, each ended by a line break: "ovrano-compare: 4 pairs in 1.2 s: 3
// compared, ..." and, when any failed, the failures by kind. The folder form gives the numbers of its
// unknown pictures and of those with a match, which go at the end of the first line.
struct FolderCounts {
    std::size_t unknown = 0;
    std::size_t withMatch = 0;
};
std::string SummaryText(const Tally& tally, const BatchCounts& counts, double threshold, double seconds,
                        const std::optional<FolderCounts>& folders, Language language);

} // namespace ovrano
