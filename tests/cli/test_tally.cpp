// What the batch forms make of each pair's result, and the summary they count of them.
#include "cli/Tally.h"
#include "platform/ReasonTexts.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <ostream>
#include <string>

namespace ovrano {
namespace {

// Builds a comparison result by hand, so that VerdictOf can be tested without a service. An empty
// message leaves outcome.message unset, which differs from a message with empty text.
PairResult Result(std::optional<double> similarity, std::optional<std::wstring> message, std::wstring detail,
                  const ReasonText* failure) {
    PairResult result;
    result.outcome.similarity = similarity;
    if (message) {
        result.outcome.message = Message{MessageKind::kApp, *message};
    }
    result.outcome.detail = std::move(detail);
    result.kind = failure;
    // The kind and its English text are set together. A null kind means no failure and gives an
    // empty text.
    result.failure = failure ? failure->english : "";
    return result;
}

// One input result and the four parts of the verdict expected from it. An empty similarity means
// that the verdict must carry no number, even where the result had one.
struct VerdictCase {
    const char* name;
    PairResult result;
    std::optional<double> similarity;
    std::string error;
    std::string reason;
    const ReasonText* failure;
};

// GoogleTest finds this by argument lookup and prints the case's name instead of the bytes of the
// struct.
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
    // Kinds are compared by address, so a verdict has to point at the shared reason object itself
    // and not at a copy with the same text.
    EXPECT_EQ(verdict.failure, c.failure);
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The two cases without a finite number start with a null failure, so VerdictOf has to supply both
// the error and the kind from the number alone. In the infinite case it also sets aside a message
// that looks like a success. Without a message, the error is worded from the detail: "the reply is
// not JSON" becomes "the comparison reply is not JSON", while the reason keeps the detail as it
// was.
INSTANTIATE_TEST_SUITE_P(
    Tally, VerdictTest,
    testing::Values(VerdictCase{"Compared", Result(72.5, L"\n 相似度:72.50%", L"", nullptr), 72.5, "", "",
                                nullptr},
                    // The message's own line breaks and padding stay out of a record's field.
                    VerdictCase{"Failed",
                                Result({}, L"\n 检测失败 \n", L"picture 2: no face", &reasons::kKindNoFace),
                                {},
                                "检测失败",
                                "picture 2: no face",
                                &reasons::kKindNoFace},
                    VerdictCase{"NotFinite",
                                Result(kInfinity, L"\n 相似度:inf%", L"", nullptr),
                                {},
                                "the similarity is not a finite number",
                                "",
                                &reasons::kKindSimilarityNotFinite},
                    VerdictCase{"NotANumber",
                                Result(std::nan(""), {}, L"", nullptr),
                                {},
                                "the similarity is not a finite number",
                                "",
                                &reasons::kKindSimilarityNotFinite},
                    VerdictCase{"NoMessage",
                                Result({}, {}, L"the reply is not JSON", &reasons::kKindNoSimilarity),
                                {},
                                "the comparison reply is not JSON",
                                "the reply is not JSON",
                                &reasons::kKindNoSimilarity}),
    [](const testing::TestParamInfo<VerdictCase>& info) { return std::string(info.param.name); });

// A verdict with a similarity and no failure kind, which Count takes as compared.
Verdict Compared(double similarity) {
    Verdict verdict;
    verdict.similarity = similarity;
    return verdict;
}

// A verdict without a similarity, which Count takes as failed. The kind may be null.
Verdict Failed(const ReasonText* failure) {
    Verdict verdict;
    verdict.failure = failure;
    return verdict;
}

// A similarity at the threshold is a match; failures are counted by kind, a failure without one as
// "other", and listed in the order of their names.
TEST(Tally, CountsMatchesAndFailuresByKind) {
    Tally tally;
    // The number of pairs is set by the caller and is not the sum of what Count has seen, which
    // lets the summary tell how many were left.
    tally.pairs = 6;
    // Against a threshold of 80, the values 80 and 95 match and 79.99 does not, so three are
    // compared and two match. The three failures split into two of one kind and one without a
    // kind.
    for (const Verdict& verdict : {Compared(80), Compared(79.99), Compared(95), Failed(&reasons::kKindNoFace),
                                   Failed(nullptr), Failed(&reasons::kKindNoFace)}) {
        tally.Count(verdict, 80);
    }
    EXPECT_EQ(tally.compared, 3u);
    EXPECT_EQ(tally.matches, 2u);
    EXPECT_EQ(tally.failed, 3u);

    BatchCounts counts;
    counts.detections = 7;
    counts.comparisons = 3;
    // The 1.34 seconds are shown with one decimal as 1.3 s, and the threshold of 80 without any.
    EXPECT_EQ(SummaryText(tally, counts, 80, 1.34, std::nullopt, Language::kEnglish),
              "ovrano-compare: 6 pairs in 1.3 s: 3 compared, 2 matches (similarity >= 80), 3 failed; "
              "7 detections, 3 comparisons\n"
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
    // Of 10 pairs, 1 was compared and 0 failed, which leaves 9 not done. From a minute up the time
    // is split, so 75 seconds read 1m 15s. With no failures there is no second line.
    EXPECT_EQ(SummaryText(tally, counts, 72.5, 75, std::nullopt, Language::kEnglish),
              "ovrano-compare: interrupted; 10 pairs in 1m 15s: 1 compared, 1 matches (similarity >= 72.5), "
              "0 failed, 9 not done; 2 detections, 1 comparisons\n");
}

// The same counts in either language, the kinds in the same order (by their English).
TEST(Tally, SummaryIsWordedInTheLocalesLanguage) {
    Tally tally;
    tally.pairs = 5;
    for (const ReasonText* kind :
         {&reasons::kKindNoFace, &reasons::kKindFileNotFound, &reasons::kKindNoFace}) {
        // The three verdicts share one error text and differ only in kind, so the summary can tell
        // them apart only if Count groups by kind.
        tally.Count(Verdict{{}, "检测图1异常", "picture 1: ...", kind}, 80);
    }
    tally.Count(Verdict{{}, "fail", "", nullptr}, 80);
    tally.Count(Verdict{90.5, {}, {}, nullptr}, 80);
    // The run is marked as stopped although all five pairs are counted: 5 less 1 compared and 4
    // failed is 0, and the summary still says "0 not done".
    BatchCounts stopped;
    stopped.stopped = true;
    stopped.detections = 7;
    stopped.comparisons = 1;
    const BatchCounts whole{5, 9, 1, false};

    struct Case {
        // A reference, so the two counts above have to outlive the table.
        const BatchCounts& counts;
        // Without folder counts the summary leaves out the clause on unknown pictures.
        std::optional<FolderCounts> folders;
        Language language;
        const char* expected;
    } const cases[] = {
        {whole, std::nullopt, Language::kEnglish,
         "ovrano-compare: 5 pairs in 1.5 s: 1 compared, 1 matches (similarity >= 80), 4 failed; 9 "
         "detections, "
         "1 comparisons\n"
         "ovrano-compare: failed: 1 file not found, 2 no face, 1 other\n"},
        {whole, std::nullopt, Language::kChinese,
         "ovrano-compare: 5 对，用时 1.5 s：1 对已比对，1 对匹配（相似度 >= 80），4 对失败；9 次检测，1 "
         "次比对\n"
         "ovrano-compare: 失败：找不到文件 1 对，没有人脸 2 对，其他 1 对\n"},
        {stopped, FolderCounts{2, 1}, Language::kEnglish,
         "ovrano-compare: interrupted; 5 pairs in 1.5 s: 1 compared, 1 matches (similarity >= 80), 4 failed, "
         "0 "
         "not done; 7 detections, 1 comparisons; 2 unknown pictures, 1 with a match\n"
         "ovrano-compare: failed: 1 file not found, 2 no face, 1 other\n"},
        {stopped, FolderCounts{2, 1}, Language::kChinese,
         "ovrano-compare: 已中断；5 对，用时 1.5 s：1 对已比对，1 对匹配（相似度 >= 80），4 对失败，0 "
         "对未完成；7 "
         "次检测，1 次比对；2 张未知图片，1 张有匹配\n"
         "ovrano-compare: 失败：找不到文件 1 对，没有人脸 2 对，其他 1 对\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SummaryText(tally, c.counts, 80, 1.5, c.folders, c.language), c.expected);
    }
}

} // namespace
} // namespace ovrano
