/*
 * Checks two promises of the INI text holder: text that is loaded and not changed comes back byte
 * for byte, whatever its line endings, and a change that is refused leaves the text as it was. The
 * first runs over a table of awkward texts, the second over a list of bad names and values.
 */
#include "core/IniFile.h"

#include <gtest/gtest.h>
#include <string>
#include <tuple>
#include <vector>

namespace ovrano {
namespace {

struct IniTextCase {
    const char* name;
    std::string text;
};

void PrintTo(const IniTextCase& c, std::ostream* out) {
    *out << c.name;
}

class IniTextTest : public ::testing::TestWithParam<IniTextCase> {};

TEST_P(IniTextTest, TextComesBackByteForByte) {
    EXPECT_EQ(IniFile(GetParam().text).Text(), GetParam().text);
}

// The length 9 is given because a plain literal would end at the NUL byte and lose "c" and the
// line break.
INSTANTIATE_TEST_SUITE_P(Texts, IniTextTest,
                         ::testing::Values(IniTextCase{"Empty", ""}, IniTextCase{"LoneNewline", "\n"},
                                           IniTextCase{"BlankLines", "\r\n\r\n\n"},
                                           IniTextCase{"NoFinalEnding", "[a]\r\nb=c"},
                                           IniTextCase{"LoneCarriageReturn", "[a]\rb=c\r"},
                                           IniTextCase{"NulByte", std::string("[a]\nb=\0c\n", 9)}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(IniFileSetValue, RefusesWhatCannotBeReadBack) {
    const std::string text = "[AppInfo]\r\napp_id=x\r\n";
    const std::vector<std::tuple<std::string, std::string, std::string>> refused = {
        {"AppInfo", "app_id", "a\nb"},
        {"AppInfo", "app_id", "a\rb"},
        {"AppInfo", "app_id", std::string("a\0b", 3)},
        {"", "app_id", "v"},
        {"App]Info", "app_id", "v"},
        {"AppInfo", "", "v"},
        {"AppInfo", "a=b", "v"},
        {"AppInfo", ";app_id", "v"},
        {"AppInfo", "[app_id", "v"},
        {"AppInfo", " app_id", "v"},
        {"App\nInfo", "app_id", "v"},
    };
    for (const auto& [section, key, value] : refused) {
        // A new object for each case, so that one wrongly accepted change cannot affect the next.
        IniFile ini(text);
        EXPECT_FALSE(ini.SetValue(section, key, value)) << section << "/" << key;
        EXPECT_EQ(ini.Text(), text);
    }
}

} // namespace
} // namespace ovrano
