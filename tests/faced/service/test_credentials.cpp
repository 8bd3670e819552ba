/*
 * Tests how credentials text is read in its two forms and how a pair of id and key is matched to
 * an application. A table of texts runs through ParseCredentials, and each row expects either the
 * pairs in order or fragments of the error. CredentialCheck is then built from one pair, from none
 * and from several. The last test writes real files into a temporary directory, to see that the
 * reader returns the pairs and puts the path into its error.
 */
#include "faced/service/Credentials.h"
#include "support/TempDir.h"

#include <fstream>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace ovrano::faced {

namespace {

struct ParseCase {
    const char* what;
    std::string text;
    bool good;
    // "id key" for each pair read, in the file's order; for a refusal, a part of its message.
    std::vector<std::string> pairs;
};

void PrintTo(const ParseCase& c, std::ostream* os) {
    *os << c.what;
}

class CredentialText : public testing::TestWithParam<ParseCase> {};

TEST_P(CredentialText, ParsesOrRefuses) {
    const ParseCase& c = GetParam();
    const auto parsed = ParseCredentials(c.text);
    // Fatal, because the lines below read the value or the error according to c.good, and after a
    // mismatch they would reach for the one that is absent.
    ASSERT_EQ(parsed.HasValue(), c.good) << c.what << ": " << (parsed ? "" : parsed.Error());
    if (c.good) {
        std::vector<std::string> pairs;
        for (const RequiredCredentials& pair : *parsed) {
            pairs.push_back(pair.appId + " " + pair.appKey);
        }
        EXPECT_EQ(pairs, c.pairs);
        return;
    }
    // Matched by fragments, so the wording around them may change. A row with an empty list asks
    // for nothing beyond the refusal.
    for (const std::string& part : c.pairs) {
        EXPECT_NE(parsed.Error().find(part), std::string::npos) << parsed.Error();
    }
    // The refused texts that hold a full key use this one, so a message that quoted the offending
    // line would be caught here.
    EXPECT_EQ(parsed.Error().find("s3cret"), std::string::npos) << "a key in " << parsed.Error();
}

INSTANTIATE_TEST_SUITE_P(
    Credentials, CredentialText,
    testing::Values(
        // One pair in lines of its own, as files were before several applications.
        ParseCase{"plain", "app_id=demo\napp_key=s3cret\n", true, {"demo s3cret"}},
        ParseCase{"CRLF, comments, blank lines, no final newline",
                  "# issued today\r\n\r\napp_key=k\r\napp_id=i",
                  true,
                  {"i k"}},
        ParseCase{"value keeps later = and &", "app_id=a\napp_key=b=c&d", true, {"a b=c&d"}},
        ParseCase{"missing key", "app_id=a\n", false, {"app_key"}},
        ParseCase{"empty key", "app_id=a\napp_key=\n", false, {"not empty"}},
        ParseCase{"unknown line", "app_id=a\napp_key=s3cret\nuser=c\n", false, {"line 3"}},
        ParseCase{"line without =", "app_id=a\napp_key\n", false, {"line 2"}},
        // One pair a line.
        ParseCase{"several applications",
                  "# app_id app_key\nphotos  k1\r\n\n\tdesk\tk=2&x \nkiosk k3",
                  true,
                  {"photos k1", "desk k=2&x", "kiosk k3"}},
        ParseCase{"one application", "demo s3cret\n", true, {"demo s3cret"}},
        ParseCase{"a pair without its key", "photos k1\ndesk\n", false, {"line 2", "APP_ID APP_KEY"}},
        ParseCase{"a key with a blank", "photos s3cret word\n", false, {"line 1"}},
        ParseCase{"an application twice", "photos k1\nphotos s3cret\n", false, {"line 2", "photos", "twice"}},
        ParseCase{"the two forms mixed", "app_id=a\napp_key=s3cret\nphotos k1\n", false, {"line 3"}},
        ParseCase{"the two forms mixed, pairs first", "photos k1\napp_id=a\n", false, {"line 2"}},
        ParseCase{"an id longer than a record keeps", std::string(256, 'i') + " s3cret\n", false, {"255"}},
        ParseCase{"empty file", "", false, {}},
        ParseCase{"comments only", "# nothing yet\n\n", false, {"no app_id"}}));

TEST(CredentialCheck, PinnedPairOnly) {
    const CredentialCheck check(RequiredCredentials{"demo", "s3cret"});
    EXPECT_TRUE(check.IsPinned());
    EXPECT_TRUE(check.Accepts("demo", "s3cret"));
    // Near misses: a key cut short, a key with a trailing blank, an id in another case, the two
    // halves swapped, and both empty.
    EXPECT_FALSE(check.Accepts("demo", "s3cre"));
    EXPECT_FALSE(check.Accepts("demo", "s3cret "));
    EXPECT_FALSE(check.Accepts("Demo", "s3cret"));
    EXPECT_FALSE(check.Accepts("s3cret", "demo"));
    EXPECT_FALSE(check.Accepts("", ""));
}

TEST(CredentialCheck, WithoutAPairAnyNonEmptyPairForItsOwnApplication) {
    const CredentialCheck check(std::nullopt);
    EXPECT_FALSE(check.IsPinned());
    // With no pair to compare against, the id that was sent is itself the application, as long as
    // neither half is empty.
    EXPECT_EQ(check.Application("x", "y"), "x");
    EXPECT_FALSE(check.Accepts("x", ""));
    EXPECT_FALSE(check.Accepts("", "y"));
    EXPECT_EQ(check.FirstApplication(), "");
}

TEST(CredentialCheck, EachPairNamesItsOwnApplication) {
    const CredentialCheck check(
        std::vector<RequiredCredentials>{{"photos", "k1"}, {"desk", "k2"}, {"kiosk", "k1"}});
    EXPECT_EQ(check.Applications(), 3u);
    EXPECT_EQ(check.FirstApplication(), "photos");
    EXPECT_EQ(check.Application("photos", "k1"), "photos");
    EXPECT_EQ(check.Application("desk", "k2"), "desk");
    EXPECT_EQ(check.Application("kiosk", "k1"), "kiosk") << "two applications may share a key";
    // The key k1 is good for photos and kiosk, yet not for desk: id and key must belong to the
    // same pair, and a key found somewhere in the list is not enough.
    EXPECT_FALSE(check.Application("desk", "k1")) << "another application's key";
    EXPECT_FALSE(check.Application("photos", "k2"));
    EXPECT_FALSE(check.Application("other", "k1"));
}

TEST(CredentialFile, ReadsAFileAndNamesItOnError) {
    TempDir dir;
    const auto path = (dir.Path() / "credentials").string();
    // The temporary stream closes at the end of the statement, so the text is on disk before it is
    // read.
    std::ofstream(path) << "app_id=demo\napp_key=s3cret\n";
    const auto read = ReadCredentialsFile(DefaultFileSystem(), path);
    ASSERT_TRUE(read) << read.Error();
    ASSERT_EQ(read->size(), 1u);
    EXPECT_EQ(read->front().appKey, "s3cret");

    // Opening truncates the file, so the app_key line written before is gone and the pair is
    // incomplete.
    std::ofstream(path) << "app_id=demo\n";
    const auto incomplete = ReadCredentialsFile(DefaultFileSystem(), path);
    ASSERT_FALSE(incomplete);
    EXPECT_NE(incomplete.Error().find(path), std::string::npos);
    // A file that does not exist is an error as well, not an empty list of pairs.
    EXPECT_FALSE(ReadCredentialsFile(DefaultFileSystem(), (dir.Path() / "absent").string()));
}

} // namespace

} // namespace ovrano::faced
