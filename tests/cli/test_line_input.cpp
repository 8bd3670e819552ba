// Lines read with a bound: where a line ends, what the bound lets through, and streams that fail.
#include "cli/LineInput.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace ovrano {
namespace {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

struct LineCase {
    const char* name;
    std::string bytes;
    std::size_t maxBytes;
    // What each read gives: a line, "<end>" or "<error: TEXT>"; the reads stop after the first of these.
    std::vector<std::string> reads;
};

void PrintTo(const LineCase& c, std::ostream* out) {
    *out << c.name;
}

class BoundedLineTest : public testing::TestWithParam<LineCase> {};

TEST_P(BoundedLineTest, ReadsTheLines) {
    const LineCase& c = GetParam();
    std::string bytes = c.bytes; // fmemopen needs a buffer, even an empty one
    File in(fmemopen(bytes.data(), bytes.size(), "r"));
    if (bytes.empty()) {
        in.reset(std::fopen("/dev/null", "r"));
    }
    ASSERT_NE(in, nullptr);
    std::vector<std::string> reads;
    for (std::size_t i = 0; i < c.reads.size(); ++i) {
        const Expected<std::optional<std::string>> line = ReadBoundedLine(in.get(), c.maxBytes);
        reads.push_back(!line ? "<error: " + line.Error() + ">" : *line ? **line : "<end>");
    }
    EXPECT_EQ(reads, c.reads);
}

INSTANTIATE_TEST_SUITE_P(
    LineInput, BoundedLineTest,
    testing::Values(LineCase{"Empty", "", 8, {"<end>", "<end>"}},
                    LineCase{"LastLineWithoutBreak", "a\nbc", 8, {"a", "bc", "<end>"}},
                    LineCase{"EmptyLinesAreLines", "\n\n", 8, {"", "", "<end>"}},
                    LineCase{"CarriageReturnAndNulKept",
                             std::string("a\r\nb\0c\n", 7),
                             8,
                             {"a\r", std::string("b\0c", 3), "<end>"}},
                    LineCase{"ExactlyTheBound", "abcd\nef", 4, {"abcd", "ef", "<end>"}},
                    // The rest of the long line is still there for whoever reads on.
                    LineCase{"OverTheBound", "abcde\nf\n", 4, {"<error: longer than 4 bytes>", "e", "f"}},
                    LineCase{"LastLineOverTheBound", "abcde", 4, {"<error: longer than 4 bytes>", "e"}}),
    [](const testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

TEST(LineInput, AStreamThatCannotBeReadSaysWhy) {
    File folder(std::fopen("/", "r"));
    ASSERT_NE(folder, nullptr);
    const Expected<std::optional<std::string>> line = ReadBoundedLine(folder.get(), 16);
    ASSERT_FALSE(line);
    EXPECT_EQ(line.Error(), "cannot be read (Is a directory)");
}

} // namespace
} // namespace ovrano
