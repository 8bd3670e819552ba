#include "net/TextConv.h"

#include <clocale>
#include <gtest/gtest.h>
#include <locale.h>

namespace ovrano {

namespace {

struct RoundTripCase {
    const char* name;
    std::wstring wide;
    std::string utf8;
};

class Utf8RoundTrip : public testing::TestWithParam<RoundTripCase> {};

} // namespace

// The process runs under C.UTF-8 (NetTestMain.cpp), so the process's set and the thread's set are UTF-8.
TEST_P(Utf8RoundTrip, BothWaysInEveryLocaleSeam) {
    const RoundTripCase& c = GetParam();
    EXPECT_EQ(WideToAnsi(c.wide), c.utf8);
    EXPECT_EQ(AnsiToWide(c.utf8), c.wide);
    EXPECT_EQ(WideToThreadAnsi(c.wide), c.utf8);
    EXPECT_EQ(WideToCharset(c.wide, "UTF-8"), c.utf8);
    EXPECT_EQ(CharsetToWide(c.utf8, "UTF-8"), c.wide);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8RoundTrip,
                         testing::Values(RoundTripCase{"Empty", L"", ""},
                                         RoundTripCase{"Ascii", L"app_id=1&img=%2B", "app_id=1&img=%2B"},
                                         RoundTripCase{"Latin", L"caf\u00e9", "caf\xc3\xa9"},
                                         RoundTripCase{"Chinese", L"\u76f8\u4f3c\u5ea6",
                                                       "\xe7\x9b\xb8\xe4\xbc\xbc\xe5\xba\xa6"},
                                         RoundTripCase{"OutsideBmp", L"a\U0001F600b",
                                                       "a\xf0\x9f\x98\x80"
                                                       "b"}),
                         [](const testing::TestParamInfo<RoundTripCase>& info) { return info.param.name; });

TEST(TextConv, LongTextsGrowTheirOutputCorrectly) {
    // Sized for one byte per character first: mostly three-byte characters force the output to grow.
    std::wstring wide(L"start ");
    std::string utf8("start ");
    for (int i = 0; i < 300000; ++i) {
        wide += L"\u4e2d";
        utf8 += "\xe4\xb8\xad";
    }
    wide += L" end";
    utf8 += " end";
    EXPECT_EQ(WideToAnsi(wide), utf8);
    EXPECT_EQ(AnsiToWide(utf8), wide);
}

// ASCII text into a set that writes ASCII otherwise (or not at all) still goes through the converter;
// into one that keeps it, it comes out the same, cut at a NUL, however long.
TEST(TextConv, AsciiTextInEveryKindOfSet) {
    std::wstring longWide(1'000'000, L'A');
    longWide += L"%2B";
    std::string longNarrow(1'000'000, 'A');
    longNarrow += "%2B";
    struct Case {
        const char* charset;
        std::wstring wide;
        std::string narrow;
    };
    const Case cases[] = {
        {"UTF-8", longWide, longNarrow},
        {"ISO-8859-1", L"app_id=1&img=%2B", "app_id=1&img=%2B"},
        {"GB18030", L"abc", "abc"},
        {"UTF-8", std::wstring(L"ab\0cd", 5), "ab"},
        // Cut at the first NUL byte, as every result is.
        {"UTF-16LE", L"ab", "a"},
        {"UTF-32BE", L"a", ""},
        {"EBCDIC-US", L"A", "\xc1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WideToCharset(c.wide, c.charset), c.narrow) << c.charset;
    }
}

TEST(TextConv, MissingCharacterBecomesQuestionMark) {
    EXPECT_EQ(WideToCharset(L"caf\u00e9 \u20ac \u4e2d!", "ISO-8859-1"), "caf\xe9 ? ?!");
    EXPECT_EQ(CharsetToWide("caf\xe9", "ISO-8859-1"), L"caf\u00e9");
}

TEST(TextConv, LoneSurrogatesBecomeQuestionMarks) {
    const std::wstring wide{L'a', static_cast<wchar_t>(0xD800), L'b', static_cast<wchar_t>(0xDFFF), L'c'};
    EXPECT_EQ(WideToAnsi(wide), "a?b?c");
}

TEST(TextConv, UnknownCharacterSetGivesEmpty) {
    EXPECT_EQ(WideToCharset(L"abc", "NO-SUCH-CHARSET"), "");
    EXPECT_EQ(CharsetToWide("abc", "NO-SUCH-CHARSET"), L"");
}

TEST(TextConv, InvalidUtf8BytesBecomeReplacementCharacters) {
    // A stray continuation byte, a byte that never occurs, and a sequence cut off by the end.
    EXPECT_EQ(AnsiToWide("a\x80z"), L"a\uFFFDz");
    EXPECT_EQ(AnsiToWide("a\xffz"), L"a\uFFFDz");
    EXPECT_EQ(AnsiToWide("ab\xe4\xb8"), L"ab\uFFFD\uFFFD");
}

TEST(TextConv, ResultEndsAtTheFirstNul) {
    EXPECT_EQ(AnsiToWide(std::string("ab\0cd", 5)), L"ab");
    EXPECT_EQ(WideToAnsi(std::wstring(L"ab\0cd", 5)), "ab");
    EXPECT_EQ(AnsiToWide(std::string("\0cd", 3)), L"");
    EXPECT_EQ(WideToAnsi(std::wstring(L"\0cd", 3)), "");
    // Invalid bytes after the NUL are converted and dropped, not an error.
    EXPECT_EQ(AnsiToWide(std::string("ok\0\xff", 4)), L"ok");
}

// The thread's set follows uselocale; the process's set follows the global locale only.
TEST(TextConv, ThreadLocaleAndGlobalLocaleAreSeparate) {
    const locale_t ascii = newlocale(LC_ALL_MASK, "C", nullptr);
    ASSERT_NE(ascii, nullptr);
    const locale_t previous = uselocale(ascii);
    EXPECT_EQ(WideToThreadAnsi(L"caf\u00e9"), "caf?");
    EXPECT_EQ(WideToAnsi(L"caf\u00e9"), "caf\xc3\xa9");
    EXPECT_EQ(AnsiToWide("caf\xc3\xa9"), L"caf\u00e9");
    uselocale(previous);
    freelocale(ascii);
    EXPECT_EQ(WideToThreadAnsi(L"caf\u00e9"), "caf\xc3\xa9");
}

TEST(TextConv, GlobalLocaleChangeReachesAnsiConversions) {
    std::setlocale(LC_ALL, "C");
    const std::string ansi = WideToAnsi(L"caf\u00e9");
    std::setlocale(LC_ALL, "C.UTF-8");
    EXPECT_EQ(ansi, "caf?");
}

} // namespace ovrano
