// What the batch forms make of each pair's result, and the summary they count of them.
#include "cli/Tally.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

namespace ovrano {
namespace {

PairResult Result(std::optional<double> similarity, std::optional<std::wstring> message, std::wstring detail,
                  std::string failure) {
    PairResult result;
    result.outcome.similarity = similarity;
    if (message) {
        result.outcome.message = Message{MessageKind::kApp, *message};
    }
    result.outcome.detail = std::move(detail);
    result.failure = std::move(failure);
    return result;
}

struct VerdictCase {
    const char* name;
    PairResult result;
    std::optional<double> similarity;
    std::string error;
    std::string reason;
    std::string failure;
};

void PrintTo(const VerdictCase& c, std::ostream* out) {
    *out << c.name;
}

class VerdictTest : public testing::TestWithParam<VerdictCase> {};

TEST_P(VerdictTest, SaysWhatTheRecordShows) {
    const VerdictCase& c = GetParam();
    const Verdict verdict = VerdictOf(c.result);
    EXPECT_EQ(verdict.similarity, c.similarity);
    EXPECT_EQ(verdict.error, c.error);
    EXPECT_EQ(verdict.reason, c.reason);
    EXPECT_EQ(verdict.failure, c.failure);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

INSTANTIATE_TEST_SUITE_P(
    Tally, VerdictTest,
    testing::Values(VerdictCase{"Compared", Result(72.5, L"\n 相似度:72.50%", L"", ""), 72.5, "", "", ""},
                    // The message's own line breaks and padding stay out of a record's field.
                    VerdictCase{"Failed",
                                Result({}, L"\n 检测失败 \n", L"picture 2: no face", "no face"),
                                {},
                                "检测失败",
                                "picture 2: no face",
                                "no face"},
                    VerdictCase{"NotFinite",
                                Result(kInfinity, L"\n 相似度:inf%", L"", ""),
                                {},
                                "the similarity is not a finite number",
                                "",
                                "similarity not finite"},
                    VerdictCase{"NotANumber",
                                Result(std::nan(""), {}, L"", ""),
                                {},
                                "the similarity is not a finite number",
                                "",
                                "similarity not finite"},
                    VerdictCase{"NoMessage",
                                Result({}, {}, L"the reply is not JSON", "reply not JSON"),
                                {},
                                "the comparison reply is not JSON",
                                "the reply is not JSON",
                                "reply not JSON"}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

Verdict Compared(double similarity) {
    Verdict verdict;
    verdict.similarity = similarity;
    return verdict;
}

Verdict Failed(std::string failure) {
    Verdict verdict;
    verdict.failure = std::move(failure);
    return verdict;
}

// A similarity at the threshold is a match; failures are counted by kind, a failure without one as
// "other", and listed in the order of their names.
TEST(Tally, CountsMatchesAndFailuresByKind) {
    Tally tally;
    tally.pairs = 6;
    for (const Verdict& verdict :
         {Compared(80), Compared(79.99), Compared(95), Failed("no face"), Failed(""), Failed("no face")}) {
        tally.Count(verdict, 80);
    }
    EXPECT_EQ(tally.compared, 3u);
    EXPECT_EQ(tally.matches, 2u);
    EXPECT_EQ(tally.failed, 3u);

    BatchCounts counts;
    counts.detections = 7;
    counts.comparisons = 3;
    EXPECT_EQ(SummaryText(tally, counts, 80, 1.34, ", 2 jobs"),
              "ovrano-compare: 6 pairs in 1.3 s: 3 compared, 2 matches (similarity >= 80), 3 failed; "
              "7 detections, 3 comparisons, 2 jobs\n"
              "ovrano-compare: failed: 2 no face, 1 other\n");
}

// A stopped run says so first and counts the pairs it left.
TEST(Tally, AnInterruptedRunCountsWhatItLeft) {
    Tally tally;
    tally.pairs = 10;
    tally.Count(Compared(90), 72.5);
    BatchCounts counts;
    counts.stopped = true;
    counts.detections = 2;
    counts.comparisons = 1;
    EXPECT_EQ(SummaryText(tally, counts, 72.5, 75, ""),
              "ovrano-compare: interrupted; 10 pairs in 1m 15s: 1 compared, 1 matches (similarity >= 72.5), "
              "0 failed, 9 not done; 2 detections, 1 comparisons\n");
}

} // namespace
} // namespace ovrano
