// The folder form's best match: which comparison of an unknown picture wins, what failures it counts,
// and that a picture whose comparisons a stopped run left incomplete has none.
#include "cli/BestMatch.h"
#include "platform/ReasonTexts.h"

#include <gtest/gtest.h>
#include <optional>
#include <vector>

namespace ovrano {
namespace {

Verdict Similar(double similarity) {
    return Verdict{similarity, {}, {}, {}};
}

Verdict Failed(const std::string& reason) {
    return Verdict{std::nullopt, "fail", reason, &reasons::kKindNoFace};
}

struct Given {
    std::size_t index;
    Verdict verdict;
};

// The matches the finder hands out for the verdicts, with three known pictures.
std::vector<BestMatch> Matches(const std::vector<Given>& given) {
    BestMatchFinder finder(3);
    std::vector<BestMatch> matches;
    for (const Given& g : given) {
        if (std::optional<BestMatch> match = finder.Add(g.index, g.verdict)) {
            matches.push_back(std::move(*match));
        }
    }
    return matches;
}

TEST(BestMatch, TheHighestSimilarityWinsTheFirstOfEqualOnes) {
    const std::vector<BestMatch> matches = Matches({{0, Similar(40)},
                                                    {1, Similar(90)},
                                                    {2, Similar(90)},
                                                    {3, Failed("a")},
                                                    {4, Similar(10)},
                                                    {5, Failed("b")}});
    ASSERT_EQ(matches.size(), 2u);
    EXPECT_EQ(matches[0].unknown, 0u);
    EXPECT_EQ(matches[0].known, 1u);
    EXPECT_EQ(matches[0].similarity, 90);
    EXPECT_EQ(matches[0].failed, 0u);
    EXPECT_EQ(matches[1].unknown, 1u);
    EXPECT_EQ(matches[1].known, 1u);
    EXPECT_EQ(matches[1].similarity, 10);
    EXPECT_EQ(matches[1].failed, 2u);
    EXPECT_EQ(matches[1].firstFailedKnown, 0u);
    EXPECT_EQ(matches[1].firstFailure.reason, "a");
}

TEST(BestMatch, AllFailedHasNoKnownPicture) {
    const std::vector<BestMatch> matches = Matches({{0, Failed("a")}, {1, Failed("b")}, {2, Failed("c")}});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_FALSE(matches[0].known);
    EXPECT_EQ(matches[0].failed, 3u);
    EXPECT_EQ(matches[0].firstFailure.reason, "a");
}

// A stopped run hands on results with gaps: an unknown picture with one of its comparisons missing gets
// no match, and the next picture's count starts afresh.
TEST(BestMatch, APictureWithAGapHasNone) {
    const std::vector<BestMatch> matches =
        Matches({{0, Similar(50)}, {2, Similar(60)}, {3, Similar(70)}, {4, Similar(80)}, {5, Similar(20)}});
    ASSERT_EQ(matches.size(), 1u);
    EXPECT_EQ(matches[0].unknown, 1u);
    EXPECT_EQ(matches[0].known, 1u);

    EXPECT_TRUE(Matches({{0, Similar(50)}, {1, Similar(50)}, {3, Similar(50)}, {5, Similar(50)}}).empty());
}

} // namespace
} // namespace ovrano
