#include "faced/service/Credentials.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ostream>

namespace ovrano::faced {

namespace {

struct ParseCase {
    const char* what;
    const char* text;
    bool good;
    const char* appId;
    const char* appKey;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.what;
}

class CredentialText : public testing::TestWithParam<ParseCase> {};

TEST_P(CredentialText, ParsesOrRefuses) {
    const ParseCase& c = GetParam();
    const auto parsed = ParseCredentials(c.text);
    ASSERT_EQ(parsed.HasValue(), c.good) << c.what;
    if (c.good) {
        EXPECT_EQ(parsed->appId, c.appId);
        EXPECT_EQ(parsed->appKey, c.appKey);
    } else {
        EXPECT_FALSE(parsed.Error().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, CredentialText,
    testing::Values(ParseCase{"plain", "app_id=demo\napp_key=s3cret\n", true, "demo", "s3cret"},
                    ParseCase{"CRLF, comments, blank lines, no final newline",
                              "# issued today\r\n\r\napp_key=k\r\napp_id=i", true, "i", "k"},
                    ParseCase{"value keeps later = and &", "app_id=a\napp_key=b=c&d", true, "a", "b=c&d"},
                    ParseCase{"missing key", "app_id=a\n", false, "", ""},
                    ParseCase{"empty key", "app_id=a\napp_key=\n", false, "", ""},
                    ParseCase{"unknown line", "app_id=a\napp_key=b\nuser=c\n", false, "", ""},
                    ParseCase{"line without =", "app_id=a\napp_key\n", false, "", ""},
                    ParseCase{"empty file", "", false, "", ""}));

TEST(CredentialCheck, PinnedPairOnly) {
    const CredentialCheck check(RequiredCredentials{"demo", "s3cret"});
    EXPECT_TRUE(check.IsPinned());
    EXPECT_TRUE(check.Accepts("demo", "s3cret"));
    EXPECT_FALSE(check.Accepts("demo", "s3cre"));
    EXPECT_FALSE(check.Accepts("demo", "s3cret "));
    EXPECT_FALSE(check.Accepts("Demo", "s3cret"));
    EXPECT_FALSE(check.Accepts("s3cret", "demo"));
    EXPECT_FALSE(check.Accepts("", ""));
}

TEST(CredentialCheck, WithoutAPairAnyNonEmptyPair) {
    const CredentialCheck check(std::nullopt);
    EXPECT_FALSE(check.IsPinned());
    EXPECT_TRUE(check.Accepts("x", "y"));
    EXPECT_FALSE(check.Accepts("x", ""));
    EXPECT_FALSE(check.Accepts("", "y"));
}

TEST(CredentialFile, ReadsAFileAndNamesItOnError) {
    TempDir dir;
    const auto path = (dir.Path() / "credentials").string();
    std::ofstream(path) << "app_id=demo\napp_key=s3cret\n";
    const auto read = ReadCredentialsFile(DefaultFileSystem(), path);
    ASSERT_TRUE(read) << read.Error();
    EXPECT_EQ(read->appKey, "s3cret");

    std::ofstream(path) << "app_id=demo\n";
    const auto incomplete = ReadCredentialsFile(DefaultFileSystem(), path);
    ASSERT_FALSE(incomplete);
    EXPECT_NE(incomplete.Error().find(path), std::string::npos);
    EXPECT_FALSE(ReadCredentialsFile(DefaultFileSystem(), (dir.Path() / "absent").string()));
}

} // namespace

} // namespace ovrano::faced
