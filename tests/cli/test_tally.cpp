// The batch forms' summary in either language: the same counts, the failures in the same order.
#include "cli/Tally.h"
#include "platform/ReasonTexts.h"

#include <gtest/gtest.h>

namespace ovrano {
namespace {

TEST(Tally, SummaryIsWordedInTheLocalesLanguage) {
    Tally tally;
    tally.pairs = 5;
    for (const ReasonText* kind :
         {&reasons::kKindNoFace, &reasons::kKindFileNotFound, &reasons::kKindNoFace}) {
        tally.Count(Verdict{{}, "检测图1异常", "picture 1: ...", kind}, 80);
    }
    tally.Count(Verdict{{}, "fail", "", nullptr}, 80);
    tally.Count(Verdict{90.5, {}, {}, nullptr}, 80);
    BatchCounts stopped;
    stopped.stopped = true;
    stopped.detections = 7;
    stopped.comparisons = 1;
    const BatchCounts whole{5, 9, 1, false};

    struct Case {
        const BatchCounts& counts;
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
