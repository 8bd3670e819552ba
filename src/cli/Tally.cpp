/*
 * Reduces each pair's result to a verdict, counts verdicts and words the totals. VerdictOf yields
 * either a finite similarity or an error with its failure kind, and Tally::Count relies on that
 * split to choose between compared and failed. SummaryText then builds the sentence by wrapping
 * one Reason in the next, so that the words are chosen for the language only at the end.
 */
#include "cli/Tally.h"

#include "cli/ProgressLine.h"
#include "cli/RecordWriter.h"
#include "platform/ReasonTexts.h"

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

// A finite similarity returns at once, leaving the error, reason and failure empty. Otherwise the
// error comes from the first case that fits: a similarity that is not finite, which also replaces
// the result's own kind, then the outcome's message, then a fixed text.
Verdict VerdictOf(const PairResult& result) {
    Verdict verdict;
    const CommandOutcome& outcome = result.outcome;
    if (outcome.similarity && std::isfinite(*outcome.similarity)) {
        verdict.similarity = outcome.similarity;
        return verdict;
    }
    verdict.reason = Utf8FromWide(outcome.detail);
    verdict.failure = result.kind;
    if (outcome.similarity) {
        verdict.error = "the similarity is not a finite number";
        verdict.failure = &reasons::kKindSimilarityNotFinite;
    } else if (outcome.message) {
        verdict.error = Trim(Utf8FromWide(outcome.message->text));
    } else {
        verdict.error = "the comparison reply is not JSON";
    }
    return verdict;
}

// A similarity equal to the threshold is a match. The pairs total is not changed here, so whoever
// owns the tally sets it.
void Tally::Count(const Verdict& verdict, double threshold) {
    if (verdict.similarity) {
        ++compared;
        matches += *verdict.similarity >= threshold ? 1 : 0;
    } else {
        ++failed;
        // The map's ordering reads the English text through the key, so a null kind must be
        // replaced before it is used as one.
        ++failures[verdict.failure == nullptr ? &reasons::kKindOther : verdict.failure];
    }
}

std::string SummaryText(const Tally& tally, const BatchCounts& counts, double threshold, double seconds,
                        const std::optional<FolderCounts>& folders, Language language) {
    using namespace reasons;
    const auto number = [](std::size_t n) { return Plain(std::to_string(n)); };
    Reason line =
        Because(kSummaryPairs, {number(tally.pairs), Plain(Duration(seconds)), number(tally.compared),
                                number(tally.matches), Plain(Number(threshold)), number(tally.failed)});
    if (counts.stopped) {
        // With 10 pairs, 6 compared and 1 failed, 3 are reported as not done. The subtraction is
        // unsigned, so pairs must cover both other counts.
        line =
            Because(kSummaryNotDone, {std::move(line), number(tally.pairs - tally.compared - tally.failed)});
    }
    line =
        Because(kSummaryRequests, {std::move(line), number(counts.detections), number(counts.comparisons)});
    if (folders) {
        line =
            Because(kSummaryFolders, {std::move(line), number(folders->unknown), number(folders->withMatch)});
    }
    if (counts.stopped) {
        line = Because(kSummaryInterrupted, {std::move(line)});
    }
    std::string text = "ovrano-compare: " + Word(line, language) + "\n";
    if (!tally.failures.empty()) {
        Reason kinds;
        for (const auto& [kind, count] : tally.failures) {
            Reason one = Because(kSummaryCount, {number(count), Because(*kind)});
            // The first kind stands alone and each later one is joined to the list so far, which
            // puts separators only between entries: A, then (A, B), then ((A, B), C).
            kinds =
                kinds.Empty() ? std::move(one) : Because(kListSeparator, {std::move(kinds), std::move(one)});
        }
        text += "ovrano-compare: " + Word(Because(kSummaryFailed, {std::move(kinds)}), language) + "\n";
    }
    return text;
}

} // namespace ovrano
