// The pair list and folder readers of the batch forms.
#include "cli/BatchInput.h"
#include "support/TempDir.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>

namespace ovrano {
namespace {

namespace fs = std::filesystem;

// Feeds the pair list reader with streams and the folder reader with small trees of files, and
// checks both results and error texts. Trouble has two levels in a pair list: a malformed line
// keeps its place in the list with an error of its own, while input that cannot be read as lines
// fails the whole read. A folder listing carries one error, empty when the folder could be used.
// FileCloser lets a unique_ptr own a C stream, and unique_ptr does not call it for null.
struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// The list read from a stream of exactly these bytes.
Expected<std::vector<PairLine>> ReadText(std::string text) {
    // The text is taken by value because fmemopen wants a writable buffer and reads from it in
    // place; the parameter outlives the stream. The size is passed on, so a NUL byte inside the
    // text reaches the reader instead of ending it.
    const std::unique_ptr<std::FILE, FileCloser> in(fmemopen(text.data(), text.size(), "r"));
    return ReadPairList(in.get());
}

// The name becomes part of the test's name, so it has to be unique and made of letters and digits.
// Rows with an error leave both paths empty, and these are not compared.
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
    // The line break is added here and left out of the table, so the "crlf" row, which ends in \r,
    // arrives as \r\n.
    const Expected<std::vector<PairLine>> list = ReadText(c.line + "\n");
    ASSERT_TRUE(list) << list.Error();
    const std::vector<PairLine>& pairs = *list;
    // A malformed line still gives an entry, so its error can be reported with its line number.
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

// A tab in a line makes tabs the separator and keeps commas and blanks in the fields; otherwise
// commas separate and blanks around fields go. Inside quotes a doubled quote stands for one. The
// byte order mark is a literal of its own, as the "a" after it would be read as another hex digit.
// The NUL row gives its length, 8, because the string would otherwise end after "a". The longest
// line is 65534 + 2 = 65536 bytes, exactly the bound without its line break.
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
                    LineCase{"longestLine", std::string(kMaxPairLineBytes - 2, 'a') + ",b",
                             std::string(kMaxPairLineBytes - 2, 'a'), "b", ""}),
    [](const testing::TestParamInfo<LineCase>& info) { return info.param.name; });

TEST(PairList, SkipsBlankLinesAndKeepsLineNumbers) {
    const Expected<std::vector<PairLine>> list = ReadText("\n a,b\n  \n\t\nc,d");
    ASSERT_TRUE(list) << list.Error();
    const std::vector<PairLine>& pairs = *list;
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0].line, 2u);
    EXPECT_EQ(pairs[1].line, 5u);
    EXPECT_EQ(pairs[1].path2, "d");
}

// Input that is no list ends the read with a reason, however much of it there is: a line without end
// (/dev/zero), one over the bound, a stream that fails.
TEST(PairList, InputThatIsNoListFailsAsAWhole) {
    // The second line has 65537 bytes, one over the bound. The good pair before it is not handed
    // out either.
    const Expected<std::vector<PairLine>> tooLong =
        ReadText("a,b\n" + std::string(kMaxPairLineBytes + 1, 'a'));
    ASSERT_FALSE(tooLong);
    EXPECT_EQ(tooLong.Error(), "line 2: longer than 65536 bytes");

    // This stream has neither a line break nor an end, so the read comes back only because the
    // reader stops at the bound.
    const std::unique_ptr<std::FILE, FileCloser> zeros(std::fopen("/dev/zero", "r"));
    ASSERT_TRUE(zeros);
    const Expected<std::vector<PairLine>> endless = ReadPairList(zeros.get());
    ASSERT_FALSE(endless);
    EXPECT_NE(endless.Error().find("line 1: longer than"), std::string::npos) << endless.Error();

    // A folder opens as a stream on Linux, and its first read fails.
    const TempDir temp;
    const std::unique_ptr<std::FILE, FileCloser> folder(std::fopen(temp.Path().c_str(), "r"));
    ASSERT_TRUE(folder);
    const Expected<std::vector<PairLine>> unreadable = ReadPairList(folder.get());
    ASSERT_FALSE(unreadable);
    // The reason in brackets is the system's text for the failed read; without the check for a
    // read error this would look like an empty list.
    EXPECT_EQ(unreadable.Error(), "line 1: cannot be read (Is a directory)");
}

// The name is the first folder below the root, so alice/deeper/2.JPEG belongs to "alice"; a
// picture directly in the root is named by its file name without the ending.
TEST(FolderListing, NamesPeopleBySubFolderElseByFileName) {
    const TempDir temp;
    const fs::path root = temp.Path() / "known";
    for (const char* name :
         {"alice/1.jpg", "alice/deeper/2.JPEG", "bob.PNG", "carol.bmp", "dave.webp", "erin.HEIC", "fay.tif",
          "gus.Gif", "notes.txt", "drawing.svg", "webp", ".hidden/x.jpg", ".y.jpg"}) {
        // For a name without a folder the parent is the root itself, so this creates the root too.
        // The files hold just "x": pictures are told by their ending, in any case, not by content.
        fs::create_directories((root / name).parent_path());
        std::ofstream(root / name) << "x";
    }
    // A link back up is not followed: it would list the pictures again, for ever.
    fs::create_directory_symlink(root, root / "alice" / "loop");
    const FolderListing listing = ListPictures(DefaultFileSystem(), root.string());
    ASSERT_TRUE(listing.error.Empty()) << Word(listing.error, Language::kEnglish);
    std::vector<std::pair<std::string, std::string>> got;
    for (const FolderPicture& picture : listing.pictures) {
        got.emplace_back(fs::path(picture.path).lexically_relative(root).string(), picture.name);
    }
    const std::vector<std::pair<std::string, std::string>> expected = {
        {"alice/1.jpg", "alice"}, {"alice/deeper/2.JPEG", "alice"},
        {"bob.PNG", "bob"},       {"carol.bmp", "carol"},
        {"dave.webp", "dave"},    {"erin.HEIC", "erin"},
        {"fay.tif", "fay"},       {"gus.Gif", "gus"}};
    // Comparing the vectors also fixes the order, which a directory iterator leaves unspecified.
    EXPECT_EQ(got, expected);
    // Skipped are notes.txt, drawing.svg and webp, which is a bare name without an ending. The
    // hidden file, the hidden folder's picture and the link are neither listed nor counted.
    EXPECT_EQ(listing.skipped, 3u);
}

TEST(FolderListing, FoldersThatCannotServeAreErrors) {
    const TempDir temp;
    fs::create_directories(temp.Path() / "empty");
    fs::create_directories(temp.Path() / "text");
    std::ofstream(temp.Path() / "text" / "a.txt") << "x";
    std::ofstream(temp.Path() / "file.jpg") << "x";
    // "missing" is never created. A folder holding just a text file is an error like an empty one,
    // and the words sought name endings that would have been accepted.
    const std::pair<std::string, std::string> cases[] = {
        {"missing", "no such folder"},
        {"file.jpg", "not a folder"},
        {"empty", "no pictures (.jpg, .jpeg"},
        {"text", ".heic"},
    };
    for (const auto& [name, error] : cases) {
        const FolderListing listing = ListPictures(DefaultFileSystem(), (temp.Path() / name).string());
        const std::string words = Word(listing.error, Language::kEnglish);
        EXPECT_NE(words.find(error), std::string::npos) << name << ": " << words;
        EXPECT_TRUE(listing.pictures.empty()) << name;
    }
}

} // namespace
} // namespace ovrano
