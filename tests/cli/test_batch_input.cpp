// The pair list and folder readers of the batch forms.
#include "cli/BatchInput.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

namespace ovrano {
namespace {

namespace fs = std::filesystem;

struct LineCase {
    const char* name;
    std::string line;
    std::string path1;
    std::string path2;
    std::string error; // a part of the error; empty when the line is a pair
};

class PairLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(PairLineTest, ReadsTheLine) {
    const LineCase& c = GetParam();
    std::istringstream in(c.line + "\n");
    const std::vector<PairLine> pairs = ReadPairList(in);
    ASSERT_EQ(pairs.size(), 1u);
    EXPECT_EQ(pairs[0].line, 1u);
    if (c.error.empty()) {
        EXPECT_EQ(pairs[0].error, "");
        EXPECT_EQ(pairs[0].path1, c.path1);
        EXPECT_EQ(pairs[0].path2, c.path2);
    } else {
        EXPECT_NE(pairs[0].error.find(c.error), std::string::npos) << pairs[0].error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Lines, PairLineTest,
    testing::Values(LineCase{"csv", "a.jpg,b.jpg", "a.jpg", "b.jpg", ""},
                    LineCase{"tsv", "a.jpg\tb.jpg", "a.jpg", "b.jpg", ""},
                    LineCase{"blanksAroundFields", "  a.jpg ,  b.jpg  ", "a.jpg", "b.jpg", ""},
                    LineCase{"quoted", R"("a,1.jpg" , "say ""hi"".jpg")", "a,1.jpg", R"(say "hi".jpg)", ""},
                    LineCase{"tabsKeepCommasAndBlanks", " a b.jpg\tc, d.jpg", " a b.jpg", "c, d.jpg", ""},
                    LineCase{"crlf", "a.jpg,b.jpg\r", "a.jpg", "b.jpg", ""},
                    LineCase{"byteOrderMark",
                             "\xEF\xBB\xBF"
                             "a.jpg,b.jpg",
                             "a.jpg", "b.jpg", ""},
                    LineCase{"oneField", "a.jpg", "", "", "1 field, where a pair has 2"},
                    LineCase{"threeFields", "a.jpg,b.jpg,c.jpg", "", "", "3 fields"},
                    LineCase{"threeTabFields", "a\tb\tc", "", "", "3 fields"},
                    LineCase{"quoteNotClosed", R"("a.jpg,b.jpg)", "", "", "a quote is not closed"},
                    LineCase{"textAfterQuote", R"("a"x,b)", "", "", "text after a closing quote"},
                    LineCase{"firstEmpty", ",b.jpg", "", "", "picture 1 is empty"},
                    LineCase{"secondEmpty", "a.jpg, ", "", "", "picture 2 is empty"},
                    LineCase{"nulByte", std::string("a\0.jpg,b", 8), "", "", "NUL"},
                    LineCase{"tooLong", std::string(70000, 'a') + ",b", "", "", "longer than"}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(PairList, SkipsBlankLinesAndKeepsLineNumbers) {
    std::istringstream in("\n a,b\n  \n\t\nc,d");
    const std::vector<PairLine> pairs = ReadPairList(in);
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].line, 2u);
    EXPECT_EQ(pairs[1].line, 5u);
    EXPECT_EQ(pairs[1].path2, "d");
}

TEST(FolderListing, NamesPeopleBySubFolderElseByFileName) {
    const TempDir temp;
    const fs::path root = temp.Path() / "known";
    for (const char* name : {"alice/1.jpg", "alice/deeper/2.JPEG", "bob.PNG", "carol.bmp", "notes.txt",
                             ".hidden/x.jpg", ".y.jpg"}) {
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << "x";
    }
    const FolderListing listing = ListPictures(root.string());
    ASSERT_EQ(listing.error, "");
    std::vector<std::pair<std::string, std::string>> got;
    for (const FolderPicture& picture : listing.pictures) {
        got.emplace_back(fs::path(picture.path).lexically_relative(root).string(), picture.name);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {{"alice/1.jpg", "alice"},
                                                                       {"alice/deeper/2.JPEG", "alice"},
                                                                       {"bob.PNG", "bob"},
                                                                       {"carol.bmp", "carol"}};
    EXPECT_EQ(got, expected);
    EXPECT_EQ(listing.skipped, 1u);
}

TEST(FolderListing, FoldersThatCannotServeAreErrors) {
    const TempDir temp;
    fs::create_directories(temp.Path() / "empty");
    fs::create_directories(temp.Path() / "text");
    std::ofstream(temp.Path() / "text" / "a.txt") << "x";
    std::ofstream(temp.Path() / "file.jpg") << "x";
    const std::pair<std::string, std::string> cases[] = {
        {"missing", "no such folder"},
        {"file.jpg", "not a folder"},
        {"empty", "no pictures"},
        {"text", "no pictures"},
    };
    for (const auto& [name, error] : cases) {
        const FolderListing listing = ListPictures((temp.Path() / name).string());
        EXPECT_NE(listing.error.find(error), std::string::npos) << name << ": " << listing.error;
        EXPECT_TRUE(listing.pictures.empty()) << name;
    }
}

} // namespace
} // namespace ovrano
