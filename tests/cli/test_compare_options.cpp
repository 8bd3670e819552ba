// The options of ovrano-compare: which form the arguments ask for and what it takes from them (the
// usage errors as a user meets them are in test_compare.cpp and test_batch_mode.cpp).
#include "cli/CompareOptions.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace ovrano {
namespace {

Expected<CompareOptions> Read(std::vector<std::string> words) {
    words.insert(words.begin(), "ovrano-compare");
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    return ReadCompareOptions(static_cast<int>(argv.size()), argv.data());
}

TEST(CompareOptions, TwoPicturesWithTheirOptions) {
    const Expected<CompareOptions> options =
        Read({"a.jpg", "--json", "--app-id=me", "--app-key-stdin", "b.jpg"});
    ASSERT_TRUE(options) << options.Error();
    EXPECT_FALSE(options->batch);
    EXPECT_TRUE(options->json);
    EXPECT_TRUE(options->keyFromStdin);
    EXPECT_EQ(options->appId, "me");
    EXPECT_EQ(options->pictures, (std::vector<std::string>{"a.jpg", "b.jpg"}));
}

TEST(CompareOptions, AnOptionOfTheBatchFormsMakesABatchForm) {
    struct Case {
        std::vector<std::string> words;
        unsigned jobs;
        double threshold;
    };
    const Case cases[] = {
        {{"--pairs", "list.csv"}, 0, kDefaultThreshold},
        {{"--pairs=-", "--jobs=3", "--threshold", "72.5"}, 3, 72.5},
        {{"--known", "k", "--unknown=u", "--jobs", "64", "--threshold=-1"}, 64, -1},
        {{"--csv", "--pairs", "x"}, 0, kDefaultThreshold},
    };
    for (const Case& c : cases) {
        const Expected<CompareOptions> options = Read(c.words);
        ASSERT_TRUE(options) << testing::PrintToString(c.words) << ": " << options.Error();
        EXPECT_TRUE(options->batch);
        EXPECT_EQ(options->jobs, c.jobs);
        EXPECT_EQ(options->threshold, c.threshold);
    }
    // Without a list or folders, an option of theirs still names the batch forms, and their error.
    for (const char* only : {"--csv", "--jobs=2", "--threshold=1"}) {
        const Expected<CompareOptions> options = Read({only, "a.jpg", "b.jpg"});
        ASSERT_FALSE(options) << only;
        EXPECT_NE(options.Error().find("the batch forms take no pictures"), std::string::npos)
            << options.Error();
    }
}

TEST(CompareOptions, HelpAndVersionNeedNothingElse) {
    const Expected<CompareOptions> help = Read({"--help"});
    ASSERT_TRUE(help);
    EXPECT_TRUE(help->help);
    const Expected<CompareOptions> version = Read({"--pairs", "x", "--version", "--bogus"});
    ASSERT_TRUE(version);
    EXPECT_TRUE(version->version);
}

// The help in either language names every option the program takes (but the refused --app-key) and
// every record field, so that neither falls behind the other.
TEST(CompareOptions, HelpInEitherLanguageNamesEveryOptionAndField) {
    for (const Language language : {Language::kEnglish, Language::kChinese}) {
        const std::string help = CompareUsage(language);
        for (const char* word :
             {"--json", "--csv", "--app-id", "--app-key-stdin", "--pairs", "--known", "--unknown", "--jobs",
              "--threshold", "--help", "--version", "OVRANO_APP_ID", "OVRANO_APP_KEY", "OVRANO_SERVICE_URL",
              "picture1", "similarity", "failed", "reason", "130"}) {
            EXPECT_NE(help.find(word), std::string::npos) << word << " in " << help;
        }
        EXPECT_EQ(help.find("--app-key "), std::string::npos);
    }
}

} // namespace
} // namespace ovrano
