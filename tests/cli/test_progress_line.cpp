// The progress line: what reaches standard error on a terminal that takes escapes, one that does not,
// and no terminal.
#include "cli/ProgressLine.h"

#include <clocale>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ovrano {
namespace {

// What the line wrote into a stream in memory.
class Written {
public:
    // The stream keeps the addresses of m_buffer and m_size and fills them in later. Both members
    // are declared before m_stream so that their own initial values are set before the stream
    // opens and cannot overwrite what it stores.
    Written() : m_stream(open_memstream(&m_buffer, &m_size)) {}
    ~Written() {
        // Closing flushes and may still move the buffer, so the free, which falls to the caller of
        // open_memstream, has to come after it.
        std::fclose(m_stream);
        std::free(m_buffer);
    }
    std::FILE* Stream() const { return m_stream; }
    std::string Text() {
        // Buffer and size are current only after a flush. The text is everything since the stream
        // was opened, so a later call also returns what an earlier one did.
        std::fflush(m_stream);
        return std::string(m_buffer, m_size);
    }

private:
    char* m_buffer = nullptr;
    std::size_t m_size = 0;
    std::FILE* m_stream;
};

TEST(ProgressLine, EscapesOnlyWhereTheTerminalTakesThem) {
    struct Case {
        const char* term;
        const char* noColor;
        bool escapes;
    };
    const Case cases[] = {
        {"xterm-256color", nullptr, true},
        {"dumb", nullptr, false},
        {nullptr, nullptr, false},
        {"", nullptr, false},
        {"xterm", "1", false},
        {"xterm", "", true},
    };
    for (const Case& c : cases) {
        // The messages replace a null with "(unset)", because streaming a null char pointer is
        // undefined. An unset and an empty NO_COLOR both leave escapes on, while "1" turns them
        // off.
        EXPECT_EQ(TerminalTakesEscapes(c.term, c.noColor), c.escapes)
            << (c.term ? c.term : "(unset)") << " NO_COLOR=" << (c.noColor ? c.noColor : "(unset)");
    }
}

TEST(ProgressLine, WithoutEscapesBlanksCoverWhatALongerLineLeft) {
    Written written;
    ProgressLine line(written.Stream(), {true, true, false});
    line.Draw(1000, 1000); // with its rate: longer than the line after it
    const std::string longer = written.Text();
    line.Draw(0, 1000);
    line.Wipe();

    // The rate depends on the clock, so only the start is fixed and the rest is taken from what
    // was drawn. The assertion also keeps the unsigned subtraction below from wrapping: the line
    // has at least 17 characters, the shorter one 12.
    ASSERT_EQ(longer.rfind("\r1000/1000 pairs, ", 0), 0u) << longer;
    // The leading carriage return takes no column.
    const std::size_t width = longer.size() - 1;
    const std::string shorter = "0/1000 pairs";
    std::string expected = longer;
    expected.append(1, '\r').append(shorter).append(width - shorter.size(), ' ');
    // The wipe blanks the full width of the longer line, not just the 12 characters of the last
    // text.
    expected.append(1, '\r').append(width, ' ').append(1, '\r');
    EXPECT_EQ(written.Text(), expected);
}

TEST(ProgressLine, WithEscapesEachDrawErasesTheLine) {
    Written written;
    ProgressLine line(written.Stream(), {true, false, true});
    line.Draw(3, 10);
    line.MakeRoom(); // records go elsewhere: the line stays
    const std::string drawn = written.Text();
    line.Wipe();
    line.Wipe(); // once only

    EXPECT_EQ(drawn.rfind("\r\x1b[K3/10 pairs", 0), 0u) << drawn;
    // Two wipes add a single erase sequence, since the second finds no line to remove.
    EXPECT_EQ(written.Text(), drawn + "\r\x1b[K");
}

TEST(ProgressLine, SpeaksTheLanguageItIsGiven) {
    // Drawn in the locale's character set, as ovrano-compare sets it from the environment.
    const std::string before = std::setlocale(LC_CTYPE, nullptr);
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (const auto& [language, start] : {std::pair{Language::kEnglish, "\r\x1b[K1/4 pairs, "},
                                          std::pair{Language::kChinese, "\r\x1b[K1/4 对，每秒 "}}) {
        Written written;
        ProgressLine line(written.Stream(), {true, false, true, language});
        // One pair done and three to go gives the line both a rate and an estimate of the time
        // left.
        line.Draw(1, 4);
        const std::string drawn = written.Text();
        EXPECT_EQ(drawn.rfind(start, 0), 0u) << drawn;
        EXPECT_NE(drawn.find(language == Language::kEnglish ? " left" : "约剩 "), std::string::npos) << drawn;
    }
    // The locale belongs to the whole process, so later tests would inherit C.UTF-8 without this.
    std::setlocale(LC_CTYPE, before.c_str());
}

TEST(ProgressLine, NothingWhereStandardErrorIsNoTerminal) {
    Written written;
    ProgressLine line(written.Stream(), {false, false, true});
    line.Draw(1, 2);
    line.MakeRoom();
    line.Wipe();
    EXPECT_EQ(written.Text(), "");
}

} // namespace
} // namespace ovrano
