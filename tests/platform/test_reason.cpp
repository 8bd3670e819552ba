// Reasons worded in either language, and the language a locale asks for.
#include "platform/Expected.h"
#include "platform/Reason.h"
#include "platform/ReasonTexts.h"

#include <gtest/gtest.h>
#include <set>
#include <string>

namespace ovrano {
namespace {

// The arguments of a reason are worded in the same language as the reason around them, down to the
// innermost. Plain text has no translation, so the system's message stays English inside the
// Chinese sentence, while the brackets and the colon follow the language.
TEST(Reason, WordsNestedReasonsInEitherLanguage) {
    const Reason reason = Because(
        reasons::kPartAndWhy,
        {Because(reasons::kPicture2), Because(reasons::kFileNotFound, {Plain("No such file or directory")})});
    EXPECT_EQ(Word(reason, Language::kEnglish), "picture 2: file not found (No such file or directory)");
    EXPECT_EQ(Word(reason, Language::kChinese), "图2：找不到文件（No such file or directory）");
}

TEST(Reason, FillsEachPlaceOnceAndLeavesTheRestAsWritten) {
    // In English, %2 becomes the second argument, the literal "%1", and both places %1 become "a".
    // There is no third argument, so %3 stays, and %% is not an escape but stays as two signs.
    static constexpr ReasonText kText{"%2 然后 %1 %3 %% %1", "%2 then %1 %3 %% %1"};
    // An argument's own "%1" is not filled again.
    const Reason reason = Because(kText, {
                                             Plain("a"),
                                             Plain("%1"),
                                         });
    EXPECT_EQ(Word(reason, Language::kEnglish), "%1 then a %3 %% a");
    EXPECT_EQ(Word(Plain("100%"), Language::kChinese), "100%");
    EXPECT_EQ(Word(Reason{}, Language::kEnglish), "");
}

TEST(Reason, FailureOfKeepsTheEnglishMessageForOlderCallers) {
    // One failure carries both forms: Error() gives the finished English text, and Why() the
    // reason that can still be worded in either language.
    const Expected<int> failed = FailureOf(Because(reasons::kFileTooLarge, {Plain("1")}));
    EXPECT_EQ(failed.Error(), "file above the limit of 1 GiB");
    EXPECT_EQ(failed.Why(), Because(reasons::kFileTooLarge, {Plain("1")}));
    // A failure given as a message alone is that message, untranslated.
    const Expected<int> plain = Failure{"weights file truncated"};
    EXPECT_EQ(plain.Why(), Plain("weights file truncated"));
}

TEST(Reason, LanguageFollowsTheFirstSetLocaleVariable) {
    // A null pointer stands for a variable that is not set, and an empty string counts the same.
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        Language expected;
    } const cases[] = {
        {nullptr, nullptr, nullptr, Language::kChinese},
        {"C.UTF-8", nullptr, "en_US.UTF-8", Language::kChinese},
        {nullptr, nullptr, "en_GB.UTF-8", Language::kEnglish},
        {"", "en_US.UTF-8", "zh_CN.UTF-8", Language::kEnglish},
        {"", "", "en", Language::kEnglish},
        {"en_US.UTF-8", "zh_CN.UTF-8", nullptr, Language::kEnglish},
        {nullptr, "zh_CN.UTF-8", "en_US.UTF-8", Language::kChinese},
        {nullptr, nullptr, "de_DE.UTF-8", Language::kChinese},
        {nullptr, nullptr, "POSIX", Language::kChinese},
    };
    // The first variable with a value decides alone: "C.UTF-8" in the first place gives Chinese
    // although "en_US.UTF-8" follows. Only English locales give English; German, like no locale at
    // all, gives Chinese.
    for (const Case& c : cases) {
        EXPECT_EQ(LanguageOfLocale(c.lcAll, c.lcMessages, c.lang), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
}

TEST(Reason, CatalogueHoldsEachTextOnceWithTheSamePlacesInBothLanguages) {
    std::set<std::string> sources;
    for (const ReasonText* text : reasons::kAll) {
        // insert() reports false in second when the text is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(sources.insert(text->source).second) << text->source;
        // A place found in only one language would lose its argument in the other. Order and
        // repetition may differ, since only presence is compared.
        for (char place = '1'; place <= '9'; ++place) {
            const std::string mark = {'%', place};
            EXPECT_EQ(std::string(text->source).find(mark) != std::string::npos,
                      std::string(text->english).find(mark) != std::string::npos)
                << text->source << " / " << text->english;
        }
    }
}

} // namespace
} // namespace ovrano
