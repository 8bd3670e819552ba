#include "cli/Tally.h"

#include "cli/ProgressLine.h"
#include "cli/RecordWriter.h"

#include <cmath>

namespace ovrano {

namespace {

std::string Trim(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \n\r\t");
    if (first == std::string::npos) {
        return {};
    }
    return text.substr(first, text.find_last_not_of(" \n\r\t") - first + 1);
}

} // namespace

Verdict VerdictOf(const PairResult& result) {
    Verdict verdict;
    const CommandOutcome& outcome = result.outcome;
    if (outcome.similarity && std::isfinite(*outcome.similarity)) {
        verdict.similarity = outcome.similarity;
        return verdict;
    }
    verdict.reason = Utf8FromWide(outcome.detail);
    verdict.failure = result.failure;
    if (outcome.similarity) {
        verdict.error = "the similarity is not a finite number";
        verdict.failure = "similarity not finite";
    } else if (outcome.message) {
        verdict.error = Trim(Utf8FromWide(outcome.message->text));
    } else {
        verdict.error = "the comparison reply is not JSON";
    }
    return verdict;
}

void Tally::Count(const Verdict& verdict, double threshold) {
    if (verdict.similarity) {
        ++compared;
        matches += *verdict.similarity >= threshold ? 1 : 0;
    } else {
        ++failed;
        ++failures[verdict.failure.empty() ? "other" : verdict.failure];
    }
}

std::string SummaryText(const Tally& tally, const BatchCounts& counts, double threshold, double seconds,
                        const std::string& extra) {
    std::string text = "ovrano-compare: ";
    if (counts.stopped) {
        text += "interrupted; ";
    }
    text += std::to_string(tally.pairs) + " pairs in " + Duration(seconds) + ": " +
            std::to_string(tally.compared) + " compared, " + std::to_string(tally.matches) +
            " matches (similarity >= " + Number(threshold) + "), " + std::to_string(tally.failed) + " failed";
    if (counts.stopped) {
        text += ", " + std::to_string(tally.pairs - tally.compared - tally.failed) + " not done";
    }
    text += "; " + std::to_string(counts.detections) + " detections, " + std::to_string(counts.comparisons) +
            " comparisons" + extra + "\n";
    if (!tally.failures.empty()) {
        text += "ovrano-compare: failed:";
        const char* separator = " ";
        for (const auto& [failure, count] : tally.failures) {
            text += separator + std::to_string(count) + " " + failure;
            separator = ", ";
        }
        text += "\n";
    }
    return text;
}

} // namespace ovrano
