/*
 * Checks how the id, the key and the picture folder travel between memory and config.ini, which
 * config.ini is chosen, and what a failed save leaves behind. LocateConfig picks the places, and
 * ReadSettings and WriteSettings work on them; ReadCredentials and WriteCredentials take one path
 * instead. A FaultyFileSystem makes chosen steps fail while the files under m_root stay real, so
 * the tests can compare whole file texts afterwards. Whether a key can be sealed or opened depends
 * on the user key in the data home, which several tests remove, damage or put out of reach.
 */
#include "core/KeyProtection.h"
#include "core/ServiceAddress.h"
#include "core/Settings.h"
#include "core/SettingsFixture.h"
#include "core/UserFolders.h"
#include "support/FaultyFileSystem.h"

#include <functional>
#include <regex>
#include <set>

namespace ovrano {
namespace {

// The sealed form is a prefix, Base64 text with up to two padding signs, and a CRLF. With
// regex_match the whole rest of the file must fit, so nothing may follow the key line.
const std::regex kProtectedLine("app_key=ovrano-sbx1:[A-Za-z0-9+/]+={0,2}\r\n");

TEST_F(SettingsTest, MissingFileReadsEmptyAndFirstSaveCreatesIt) {
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, L"");
    EXPECT_EQ(loaded.appKey, L"");
    // Reading must not create the file, or the save below would no longer be a first save.
    ASSERT_FALSE(fs::exists(ConfigPath()));

    ASSERT_TRUE(Write(L"", L""));
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=\r\napp_key=\r\n");
    // 0644 is what a umask of 022 leaves of 0666; NewFileFollowsTheUmask goes through other masks.
    EXPECT_EQ(ModeOf(ConfigPath()), 0644u);
}

TEST_F(SettingsTest, NewFileHoldsPlainIdAndProtectedKey) {
    ASSERT_TRUE(Write(L"my-app", L"my-secret"));
    const std::string text = ReadText(ConfigPath());
    // This has to be an ASSERT: if "app_key=" were missing, find would return npos and the substr
    // below would throw.
    ASSERT_TRUE(text.starts_with("[AppInfo]\r\napp_id=my-app\r\napp_key=ovrano-sbx1:")) << text;
    EXPECT_TRUE(std::regex_match(text.substr(text.find("app_key=")), kProtectedLine)) << text;
    EXPECT_EQ(text.find("my-secret"), std::string::npos);
}

struct RoundTripCase {
    const char* name;
    std::wstring appId;
    std::wstring appKey;
};

void PrintTo(const RoundTripCase& c, std::ostream* out) {
    *out << c.name;
}

class RoundTripTest : public SettingsTest, public ::testing::WithParamInterface<RoundTripCase> {};

TEST_P(RoundTripTest, WrittenValuesReadBackTheSame) {
    const RoundTripCase& c = GetParam();
    // The first save creates the file and the second replaces one that already holds these values,
    // so a key sealed earlier must not be sealed again as if its stored text were the key.
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(Write(c.appId, c.appKey));
        const Credentials loaded = Read();
        EXPECT_EQ(loaded.appId, c.appId);
        EXPECT_EQ(loaded.appKey, c.appKey);
    }
}

// The inner blanks, "=", ";" and brackets must not end a value or be taken for syntax. 259
// characters is the longest value that reads back whole; LongValuesAreCutTo259Characters covers
// longer ones.
INSTANTIATE_TEST_SUITE_P(
    Values, RoundTripTest,
    ::testing::Values(RoundTripCase{"Plain", L"10001", L"0123456789abcdef"},
                      RoundTripCase{"EmptyId", L"", L"key"}, RoundTripCase{"EmptyKey", L"id", L""},
                      RoundTripCase{"InnerBlanksAndSigns", L"a b=c;d", L"k e=y;[x]"},
                      // The key is sealed as UTF-8, whatever the process's character set.
                      RoundTripCase{"KeyOutsideTheCharacterSet", L"id",
                                    L"\u043a\u043b\u044e\u0447-\u5bc6\u94a5"},
                      RoundTripCase{"Longest", std::wstring(259, L'i'), std::wstring(259, L'k')}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, PlainKeyLoadsAndIsProtectedAtNextSave) {
    WriteText(ConfigPath(), "[AppInfo]\r\napp_id=old-id\r\napp_key=old-plain-key\r\n");
    Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, L"old-id");
    EXPECT_EQ(loaded.appKey, L"old-plain-key");

    // The key is saved just as it was loaded. Even an unchanged key must lose its plain form on
    // disk, so a save may not skip the line because the values are equal.
    ASSERT_TRUE(WriteCredentials(ConfigPath().string(), loaded, DefaultFileSystem()));
    const std::string text = ReadText(ConfigPath());
    EXPECT_TRUE(text.starts_with("[AppInfo]\r\napp_id=old-id\r\napp_key=ovrano-sbx1:")) << text;
    EXPECT_EQ(text.find("old-plain-key"), std::string::npos);

    loaded = Read();
    EXPECT_EQ(loaded.appId, L"old-id");
    EXPECT_EQ(loaded.appKey, L"old-plain-key");
}

TEST_F(SettingsTest, LongValuesAreCutTo259Characters) {
    const std::string longId(300, 'i');
    // The change from k to K at position 250 shows where the cut falls: 259 characters are the 250
    // k and the first 9 of the 50 K.
    const std::string longPlainKey = std::string(250, 'k') + std::string(50, 'K');
    WriteText(ConfigPath(), "[AppInfo]\r\napp_id=" + longId + "\r\napp_key=" + longPlainKey + "\r\n");
    Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, std::wstring(259, L'i'));
    EXPECT_EQ(loaded.appKey, std::wstring(250, L'k') + std::wstring(9, L'K'));

    // The protected text is far longer than 259 characters and is read whole; the key in it is cut.
    const std::wstring longKey = std::wstring(259, L'a') + std::wstring(41, L'b');
    // The 300 characters are 259 a and 41 b, so a single b in the result would mean a cut in the
    // wrong place.
    ASSERT_TRUE(Write(L"id", longKey));
    loaded = Read();
    EXPECT_EQ(loaded.appKey, std::wstring(259, L'a'));
}

struct LayoutCase {
    const char* name;
    std::string before;
    std::string after; // once app_id is set to NEW and app_key to empty
};

void PrintTo(const LayoutCase& c, std::ostream* out) {
    *out << c.name;
}

class LayoutTest : public SettingsTest, public ::testing::WithParamInterface<LayoutCase> {};

// A save edits the existing text rather than writing the file anew. Lines it does not own keep
// their blanks, order and line endings, and a line it replaces keeps its own ending.
TEST_P(LayoutTest, SaveChangesOnlyItsOwnLines) {
    WriteText(ConfigPath(), GetParam().before);
    // The empty key keeps sealed text out of the result, so the whole file can be compared with a
    // fixed string. It also clears a key that could be read, such as app_key=z; a sealed value
    // that cannot be opened is treated differently, see
    // UnopenedKeyIsWrittenBackUntilANewKeyIsTyped.
    ASSERT_TRUE(Write(L"NEW", L""));
    EXPECT_EQ(ReadText(ConfigPath()), GetParam().after);
}

// New lines follow the file's own endings, and an empty file gets CRLF. In "[Other]\nx=1" the last
// line is first ended with LF, or the new section header would run on from x=1. A missing key goes
// after the last key of the section, ahead of the blank line and the comment that lead to [Next];
// in a section without keys it goes right after the header. A replaced line keeps the spelling of
// its name but loses its blanks: "  APP_ID  =  old  " becomes "APP_ID=NEW".
INSTANTIATE_TEST_SUITE_P(
    Files, LayoutTest,
    ::testing::Values(
        LayoutCase{
            "CommentsOtherSectionsAndKeysKept",
            "; top comment\r\n[Other]\r\nx = 1 \r\n\r\n[AppInfo]\r\n; note\r\napp_id=old\r\nextra = keep "
            "\r\napp_key=\r\n\r\n[Tail]\r\ny=2\r\n",
            "; top comment\r\n[Other]\r\nx = 1 \r\n\r\n[AppInfo]\r\n; note\r\napp_id=NEW\r\nextra = keep "
            "\r\napp_key=\r\n\r\n[Tail]\r\ny=2\r\n"},
        LayoutCase{"LineFeedOnlyFileGetsLineFeedLines", "[AppInfo]\napp_id=old\n",
                   "[AppInfo]\napp_id=NEW\napp_key=\n"},
        LayoutCase{"MixedEndingsKeptPerLine", "[A]\nx=1\r\n[AppInfo]\r\napp_id=old\napp_key=z\r\n",
                   "[A]\nx=1\r\n[AppInfo]\r\napp_id=NEW\napp_key=\r\n"},
        LayoutCase{"LastLineWithoutEndingKept", "[AppInfo]\r\napp_id=a\r\napp_key=b\r\n[Other]\nx=1",
                   "[AppInfo]\r\napp_id=NEW\r\napp_key=\r\n[Other]\nx=1"},
        LayoutCase{"KeyAfterLastLineWithoutEnding", "[AppInfo]\r\napp_id=old",
                   "[AppInfo]\r\napp_id=NEW\r\napp_key=\r\n"},
        LayoutCase{"MissingSectionAppended", "[Other]\nx=1",
                   "[Other]\nx=1\n[AppInfo]\napp_id=NEW\napp_key=\n"},
        LayoutCase{"MissingKeyAfterLastKeyOfSection",
                   "[AppInfo]\r\napp_id=old\r\n\r\n; about Next\r\n[Next]\r\nk=v\r\n",
                   "[AppInfo]\r\napp_id=NEW\r\napp_key=\r\n\r\n; about Next\r\n[Next]\r\nk=v\r\n"},
        LayoutCase{"EmptySectionFilledAfterHeader", "[AppInfo]\r\n[B]\r\nk=v\r\n",
                   "[AppInfo]\r\napp_id=NEW\r\napp_key=\r\n[B]\r\nk=v\r\n"},
        LayoutCase{"NamesMatchedWithoutCaseAndBlanks", "[ appinfo ]\r\n  APP_ID  =  old  \r\n",
                   "[ appinfo ]\r\nAPP_ID=NEW\r\napp_key=\r\n"},
        LayoutCase{"OnlyFirstSectionOfTheNameChanged", "[AppInfo]\r\nk=1\r\n[AppInfo]\r\napp_id=second\r\n",
                   "[AppInfo]\r\nk=1\r\napp_id=NEW\r\napp_key=\r\n[AppInfo]\r\napp_id=second\r\n"},
        LayoutCase{"CommentedKeyIsNotTheKey", "[AppInfo]\r\n;app_id=off\r\n",
                   "[AppInfo]\r\napp_id=NEW\r\napp_key=\r\n;app_id=off\r\n"},
        LayoutCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[AppInfo]\r\napp_id=old\r\napp_key=\r\n",
                   "\xEF\xBB\xBF[AppInfo]\r\napp_id=NEW\r\napp_key=\r\n"},
        LayoutCase{"EmptyFile", "", "[AppInfo]\r\napp_id=NEW\r\napp_key=\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct ReadCase {
    const char* name;
    std::string text;
    std::wstring appId;
    std::wstring appKey;
};

void PrintTo(const ReadCase& c, std::ostream* out) {
    *out << c.name;
}

class ReadTest : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

// Both values are compared in every case, so a key that the text lacks must come back empty and
// not as an error.
TEST_P(ReadTest, ValuesFound) {
    WriteText(ConfigPath(), GetParam().text);
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, GetParam().appId);
    EXPECT_EQ(loaded.appKey, GetParam().appKey);
}

// A line is split at its first "=", so "app_id=a=b" gives "a=b" and "app_key==k" gives "=k".
// Blanks and tabs are trimmed at both ends of a value but kept inside it. Keys ahead of any header
// belong to no section, and "[AppInfo" without its bracket opens none, so the app_id=x below it is
// not found. Of two keys with one name the first counts, which is also the section rule that
// LayoutTest checks for saves.
INSTANTIATE_TEST_SUITE_P(
    Files, ReadTest,
    ::testing::Values(
        ReadCase{"NamesWithoutCase", "[APPINFO]\r\nAPP_ID=abc\r\nApp_Key=key\r\n", L"abc", L"key"},
        ReadCase{"BlanksTrimmed", "  [ AppInfo ]  \n\tapp_id \t=  a b  \napp_key=\tk \t\n", L"a b", L"k"},
        ReadCase{"EqualsInsideValue", "[AppInfo]\napp_id=a=b\napp_key==k\n", L"a=b", L"=k"},
        ReadCase{"FirstKeyOfTheNameWins", "[AppInfo]\napp_id=first\napp_id=second\n", L"first", L""},
        ReadCase{"KeysOfOtherSectionsIgnored", "app_id=none\n[Other]\napp_id=x\napp_key=y\n", L"", L""},
        ReadCase{"CommentedKeysIgnored", "[AppInfo]\n;app_id=x\n  ; app_key=y\n", L"", L""},
        ReadCase{"KeyWithoutEqualsIsEmpty", "[AppInfo]\napp_id\napp_key=k\n", L"", L"k"},
        ReadCase{"ByteOrderMarkSkipped", "\xEF\xBB\xBF[AppInfo]\r\napp_id=x", L"x", L""},
        ReadCase{"NoSectionHeaderEnd", "[AppInfo\napp_id=x\n", L"", L""}),
    [](const auto& info) { return std::string(info.param.name); });

// The value is cut at the first line break, which leaves "id". Written whole, the rest would
// become a section header and a second app_key line.
TEST_F(SettingsTest, LineBreakInIdCannotAddLines) {
    ASSERT_TRUE(Write(L"id\r\n[Evil]\r\napp_key=x", L""));
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=id\r\napp_key=\r\n");
}

// An empty path is how LocateConfig says that no place is known, so reading gives empty values and
// saving reports failure.
TEST_F(SettingsTest, EmptyPathReadsNothingAndWritesNothing) {
    EXPECT_EQ(ReadCredentials("", DefaultFileSystem()).appId, L"");
    EXPECT_FALSE(WriteCredentials("", {L"id", L"key"}, DefaultFileSystem()));
}

// It has a comment, a plain key and a foreign section, so a partial or wrong rewrite shows up when
// the whole text is compared.
const std::string kOldFile = "; keep me\r\n[AppInfo]\r\napp_id=old\r\napp_key=old-key\r\n[Other]\r\nx=1\r\n";

struct FailedSaveCase {
    const char* name;
    std::set<Fault> faults;
};

void PrintTo(const FailedSaveCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedSaveTest : public SettingsTest, public ::testing::WithParamInterface<FailedSaveCase> {};

// The new text goes to a temporary file in the same folder, which then takes the place of the old
// one by a rename. A failure at any step before that leaves the old text whole.
TEST_P(FailedSaveTest, OldFileStaysIntactAndNoTemporaryFileRemains) {
    WriteText(ConfigPath(), kOldFile);
    FaultyFileSystem fileSystem(GetParam().faults);
    EXPECT_FALSE(WriteCredentials(ConfigPath().string(), {L"new", L"new-key"}, fileSystem));
    EXPECT_EQ(ReadText(ConfigPath()), kOldFile);
    // config.ini must be the only entry: a temporary file left behind would pile up with each
    // failed save and could hold the user's settings.
    EXPECT_EQ(FolderEntries(AppFolder()), std::vector<std::string>{"config.ini"});
}

// The faults cover the save from start to end: reading the old file, checking that it may be
// written, making the temporary file, then writing, syncing, closing and renaming it. An
// unreadable old file stops the save because its other lines could not be carried over.
INSTANTIATE_TEST_SUITE_P(Faults, FailedSaveTest,
                         ::testing::Values(FailedSaveCase{"UnreadableFile", {Fault::kReadDenied}},
                                           FailedSaveCase{"ReadOnlyFile", {Fault::kFileReadOnly}},
                                           FailedSaveCase{"ReadOnlyFileAndFolder",
                                                          {Fault::kFileReadOnly, Fault::kTempDenied}},
                                           FailedSaveCase{"TemporaryFileFails", {Fault::kTempFails}},
                                           FailedSaveCase{"WriteFailsHalfWay", {Fault::kWriteFails}},
                                           FailedSaveCase{"SyncFails", {Fault::kSyncFails}},
                                           FailedSaveCase{"CloseFails", {Fault::kCloseFails}},
                                           FailedSaveCase{"RenameFails", {Fault::kRenameFails}},
                                           FailedSaveCase{"DiskFull", {Fault::kDiskFull}},
                                           FailedSaveCase{"FolderTakesNoNewFile", {Fault::kTempDenied}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Where config.ini lives, by whether the executable's folder may be written and what is known.
struct LocationCase {
    const char* name;
    // When false, LocateConfig gets an empty string for the executable.
    bool executableKnown;
    bool folderWritable;
    // When false, LocateConfig gets an empty string for the config home, and no user file can be
    // named.
    bool configHomeKnown;
    const char* path; // relative to the test's folder; "" for none
    // The file to read as long as the one at path does not exist; a first save starts from its
    // text.
    const char* defaults;
    // Where a save goes if the folder of path takes no new file.
    const char* fallback;
};

void PrintTo(const LocationCase& c, std::ostream* out) {
    *out << c.name;
}

class LocationTest : public SettingsTest, public ::testing::WithParamInterface<LocationCase> {};

TEST_P(LocationTest, FollowsTheRule) {
    const LocationCase& c = GetParam();
    // The folder is really writable. Under kFileReadOnly the file system reports otherwise, which
    // is enough for LocateConfig to turn to the user's folder.
    FaultyFileSystem fileSystem(c.folderWritable ? std::set<Fault>{} : std::set<Fault>{Fault::kFileReadOnly});
    const std::string executable = c.executableKnown ? (AppFolder() / "OvranoDemo").string() : std::string();
    const std::string configHome = c.configHomeKnown ? (m_root / "config").string() : std::string();
    const ConfigLocation location = LocateConfig(fileSystem, executable, configHome);
    // An empty expected path has to stay empty: m_root / "" would give a real path and never equal
    // the empty string that means "none".
    const auto under = [this](const char* relative) {
        return *relative ? (m_root / relative).string() : std::string();
    };
    EXPECT_EQ(location.path, under(c.path));
    EXPECT_EQ(location.defaults, under(c.defaults));
    EXPECT_EQ(location.fallback, under(c.fallback));
    EXPECT_TRUE(location.notice.Empty()) << Word(location.notice, Language::kEnglish);
}

// A writable program folder keeps the file, with the user's file as fallback. An unwritable one
// swaps the roles: the user's file becomes path and the one beside the executable only supplies
// defaults. Without a config home there is nothing to swap to, so app/config.ini stays the path
// even though its folder is unwritable. Without the executable there are no defaults to name.
INSTANTIATE_TEST_SUITE_P(Rule, LocationTest,
                         ::testing::Values(LocationCase{"WritableFolder", true, true, true, "app/config.ini",
                                                        "", "config/OvranoDemo/config.ini"},
                                           LocationCase{"UnwritableFolder", true, false, true,
                                                        "config/OvranoDemo/config.ini", "app/config.ini", ""},
                                           LocationCase{"UnwritableFolderNoHome", true, false, false,
                                                        "app/config.ini", "", ""},
                                           LocationCase{"ExecutableUnknown", false, true, true,
                                                        "config/OvranoDemo/config.ini", "", ""},
                                           LocationCase{"NothingKnown", false, true, false, "", "", ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, InstalledProgramKeepsItsFileWithTheUserEvenWhenItsFolderIsWritable) {
    FaultyFileSystem fileSystem({});
    const std::string configHome = (m_root / "config").string();
    // For these system folders the user's file is the path, and the file beside the program serves
    // as defaults: /usr/bin/OvranoDemo gives /usr/bin/config.ini.
    for (const char* executable : {"/usr/bin/OvranoDemo", "/usr/local/bin/OvranoDemo", "/bin/OvranoDemo"}) {
        const ConfigLocation location = LocateConfig(fileSystem, executable, configHome);
        EXPECT_EQ(location.path, (m_root / "config/OvranoDemo/config.ini").string()) << executable;
        EXPECT_EQ(location.defaults, fs::path(executable).parent_path() / "config.ini") << executable;
    }
}

TEST_F(SettingsTest, ConfigHomeFollowsXdgRules) {
    const fs::path home = m_root / "home";
    ScopedEnv homeEnv("HOME", home.c_str());
    ScopedEnv configHome("XDG_CONFIG_HOME", "/abs/config");
    EXPECT_EQ(GetConfigHome(), "/abs/config");
    // A relative XDG_CONFIG_HOME is ignored, not resolved against the current folder, so the
    // result is the same as with the variable unset: .config under HOME.
    configHome.Set("relative/config");
    EXPECT_EQ(GetConfigHome(), (home / ".config").string());
    configHome.Set(nullptr);
    EXPECT_EQ(GetConfigHome(), (home / ".config").string());
}

TEST_F(SettingsTest, RunningExecutableWithWritableFolderKeepsItsFileBesideIt) {
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    // LocateConfig finds the running program by itself here. The result needs a program folder
    // that its user can write and others cannot; in other folders the path is the user's file.
    const ConfigLocation location = LocateConfig(DefaultFileSystem());
    EXPECT_EQ(location.path, (executable.parent_path() / "config.ini").string());
    EXPECT_EQ(location.defaults, "");
}

// An installed copy: the user's own file, made on the first save from the one beside the executable.
class UserFileTest : public SettingsTest {
protected:
    // Path is the user's file and defaults the one beside the executable. The fallback is left
    // empty, so a save that fails at the user's file has nowhere else to go.
    ConfigLocation Location() const {
        return {(m_root / "config/OvranoDemo/config.ini").string(), ConfigPath().string()};
    }
    fs::path UserFile() const { return Location().path; }
};

TEST_F(UserFileTest, DefaultsAreReadUntilTheUserHasAFileAndCopiedByTheFirstSave) {
    const std::string defaults = "[AppInfo]\r\napp_id=site-id\r\napp_key=site-key\r\n"
                                 "[Service]\r\nbase_url=http://site:1/\r\n";
    WriteText(ConfigPath(), defaults);
    StoredSettings loaded = ReadSettings(Location(), DefaultFileSystem());
    EXPECT_EQ(loaded.credentials.appId, L"site-id");
    EXPECT_EQ(loaded.credentials.appKey, L"site-key");
    // The user's file does not exist yet, so the defaults are the file to read.
    EXPECT_EQ(ConfigFileToRead(DefaultFileSystem(), Location()), ConfigPath().string());

    // Only the id changes. The key still comes from the defaults, so the save has to seal a key
    // that the user never typed.
    loaded.credentials.appId = L"mine";
    loaded.pictureFolder = "/home/u/Pictures/2024 夏";
    const SaveResult saved = WriteSettings(Location(), loaded, DefaultFileSystem());
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved.failure, FsStatus::kOk);
    // Saving must leave the shared defaults as they are, with their plain key.
    EXPECT_EQ(ReadText(ConfigPath()), defaults);
    // The save had to make both folders, config and OvranoDemo, and each is open to its owner
    // only.
    EXPECT_EQ(ModeOf(UserFile().parent_path()), 0700u);
    EXPECT_EQ(ModeOf(UserFile().parent_path().parent_path()), 0700u);
    const std::string text = ReadText(UserFile());
    EXPECT_TRUE(text.starts_with("[AppInfo]\r\napp_id=mine\r\napp_key=ovrano-sbx1:")) << text;
    // The [Service] section was copied from the defaults; a file with only the user's own values
    // would lose the site's address.
    EXPECT_NE(text.find("[Service]\r\nbase_url=http://site:1/\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Chooser]\r\nfolder=/home/u/Pictures/2024 夏\r\n"), std::string::npos) << text;

    // From now on the user's file is the one read, whatever the defaults say.
    WriteText(ConfigPath(), "[AppInfo]\r\napp_id=changed-site\r\n");
    const StoredSettings again = ReadSettings(Location(), DefaultFileSystem());
    EXPECT_EQ(again.credentials.appId, L"mine");
    // The defaults have no app_key any more, so "site-key" can only come from the sealed value in
    // the user's file.
    EXPECT_EQ(again.credentials.appKey, L"site-key");
    EXPECT_EQ(again.pictureFolder, "/home/u/Pictures/2024 夏");
}

TEST_F(UserFileTest, NoDefaultsMakesAFileOfItsOwn) {
    // Without a defaults file the save starts from an empty text. An empty picture folder adds no
    // [Chooser] section.
    ASSERT_TRUE(WriteSettings(Location(), {{L"id", L""}, ""}, DefaultFileSystem()));
    EXPECT_EQ(ReadText(UserFile()), "[AppInfo]\r\napp_id=id\r\napp_key=\r\n");
}

TEST_F(UserFileTest, FolderThatCannotHoldALineBreakIsNotKept) {
    // An id is cut at a line break, but a folder is dropped whole, since "/a" would be a different
    // folder. The rest of the settings is saved all the same.
    ASSERT_TRUE(WriteSettings(Location(), {{L"id", L""}, "/a\n[AppInfo]"}, DefaultFileSystem()));
    EXPECT_EQ(ReadText(UserFile()), "[AppInfo]\r\napp_id=id\r\napp_key=\r\n");
}

// A failed save says why, as the file system reports it, and leaves what was there.
struct WhyCase {
    const char* name;
    std::set<Fault> faults;
    // When false, the save also has to make the folders of the user's file, which is the step that
    // the folder faults hit.
    bool fileExists;
    FsStatus failure;
};

void PrintTo(const WhyCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedSaveReasonTest : public UserFileTest, public ::testing::WithParamInterface<WhyCase> {};

// The reason must come through from the step that failed, so that the user can be told something
// more useful than that the save failed.
TEST_P(FailedSaveReasonTest, SaysWhy) {
    const WhyCase& c = GetParam();
    if (c.fileExists) {
        fs::create_directories(UserFile().parent_path());
        WriteText(UserFile(), kOldFile);
    }
    FaultyFileSystem fileSystem(c.faults);
    const SaveResult saved = WriteSettings(Location(), {{L"new", L""}, "/x"}, fileSystem);
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.failure, c.failure);
    if (c.fileExists) {
        EXPECT_EQ(ReadText(UserFile()), kOldFile);
    }
}

// The reason depends on the fault, not on whether a file was there: a full disk gives kNoSpace
// both for an existing file and for a new one. A folder or a write that fails for no known cause
// gives the general kFailed, while refused permission gives kAccessDenied at the folder, the
// temporary file, the old file's write check and its reading alike.
INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSaveReasonTest,
    ::testing::Values(
        WhyCase{"FolderCannotBeMade", {Fault::kFolderFails}, false, FsStatus::kFailed},
        // Not "no such file": the folder that could not be made says why.
        WhyCase{"FolderWithoutWritePermission", {Fault::kFolderDenied}, false, FsStatus::kAccessDenied},
        WhyCase{"FolderTakesNoNewFile", {Fault::kTempDenied}, false, FsStatus::kAccessDenied},
        WhyCase{"ReadOnlyFileAndFolder", {Fault::kFileReadOnly}, true, FsStatus::kAccessDenied},
        WhyCase{"UnreadableFile", {Fault::kReadDenied}, true, FsStatus::kAccessDenied},
        // Not an input/output error.
        WhyCase{"DiskFull", {Fault::kDiskFull}, true, FsStatus::kNoSpace},
        WhyCase{"DiskFullForANewFile", {Fault::kDiskFull}, false, FsStatus::kNoSpace},
        WhyCase{"WriteFails", {Fault::kWriteFails}, true, FsStatus::kFailed}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, NoLocationSavesNothingAndSaysSo) {
    // An empty location has neither a path nor a fallback. No file system call was refused, so the
    // reason is the general kFailed.
    const SaveResult saved = WriteSettings({}, {{L"id", L"key"}, ""}, DefaultFileSystem());
    EXPECT_FALSE(saved);
    EXPECT_EQ(saved.failure, FsStatus::kFailed);
}

// A folder that takes no new file, with a file that may be written: the file is never rewritten where it
// lies (a crash would tear it). Without a place of the user's own the save fails and says why; with one,
// the settings go there, as for an installed program, and the notice says so.
TEST_F(SettingsTest, ReadOnlyFolderWithWritableFileIsNeverRewrittenInPlace) {
    WriteText(ConfigPath(), kOldFile);
    FaultyFileSystem fileSystem({});
    // Unlike kFileReadOnly, this refuses new files in the one folder only. The file itself still
    // counts as writable, and the user's folder still takes files.
    fileSystem.readOnlyFolder = AppFolder().string();
    // WriteCredentials knows a single path and has no fallback, so the refused temporary file ends
    // the save.
    const SaveResult failed = WriteCredentials(ConfigPath().string(), {L"new", L""}, fileSystem);
    EXPECT_FALSE(failed);
    EXPECT_EQ(failed.failure, FsStatus::kAccessDenied);
    EXPECT_EQ(ReadText(ConfigPath()), kOldFile);

    const fs::path userFile = m_root / "config/OvranoDemo/config.ini";
    // The third member is the fallback, the only difference from the save above that failed.
    const ConfigLocation location{ConfigPath().string(), {}, userFile.string()};
    const SaveResult saved = WriteSettings(location, {{L"new", L""}, "/pictures"}, fileSystem);
    ASSERT_TRUE(saved);
    // savedTo names the file really written, which here is not location.path.
    EXPECT_EQ(saved.savedTo, userFile.string());
    EXPECT_EQ(Word(saved.notice, Language::kEnglish),
              ConfigPath().string() + " cannot be saved safely, since its folder " + AppFolder().string() +
                  " takes no new file; the settings were saved to " + userFile.string() + " instead.");
    EXPECT_EQ(Word(saved.notice, Language::kChinese),
              ConfigPath().string() + " 无法安全保存，因为其所在文件夹 " + AppFolder().string() +
                  " 不接受新文件；设置已改存到 " + userFile.string() + "。");
    EXPECT_EQ(ReadText(ConfigPath()), kOldFile);
    // The refused attempt in the program's folder must leave no temporary file there before the
    // save moves on.
    EXPECT_EQ(FolderEntries(AppFolder()), std::vector<std::string>{"config.ini"});
    // A copy of the file beside the executable with the new values.
    EXPECT_EQ(ReadText(userFile), "; keep me\r\n[AppInfo]\r\napp_id=new\r\napp_key=\r\n[Other]\r\nx=1\r\n"
                                  "[Chooser]\r\nfolder=/pictures\r\n");
    // The old file beside the executable still says "old". Once the user's file is the path and
    // the other one the defaults, the new id is found.
    EXPECT_EQ(ReadSettings({userFile.string(), ConfigPath().string()}, fileSystem).credentials.appId, L"new");

    // A file that the user may not write is left alone, not moved elsewhere.
    FaultyFileSystem readOnly({Fault::kFileReadOnly});
    // Now both the folder and the file refuse. The file's own protection decides: the fallback
    // would get round a file that was made read-only on purpose, so it is not used and savedTo
    // stays empty.
    readOnly.readOnlyFolder = AppFolder().string();
    const SaveResult refused = WriteSettings(location, {{L"newer", L""}, ""}, readOnly);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.failure, FsStatus::kAccessDenied);
    EXPECT_EQ(refused.savedTo, "");
}

TEST_F(SettingsTest, ReadOnlyFolderWithoutFileCreatesNothing) {
    FaultyFileSystem fileSystem({Fault::kTempDenied});
    EXPECT_FALSE(WriteCredentials(ConfigPath().string(), {L"new", L""}, fileSystem));
    EXPECT_TRUE(FolderEntries(AppFolder()).empty());
}

TEST_F(SettingsTest, SaveKeepsTheFileMode) {
    WriteText(ConfigPath(), kOldFile);
    // The save makes a new file and renames it over the old one, so the mode has to be carried
    // over. Otherwise 0600 would turn into what the umask allows, such as 0644, and others could
    // read the settings.
    fs::permissions(ConfigPath(), fs::perms::owner_read | fs::perms::owner_write);
    ASSERT_TRUE(Write(L"new", L""));
    EXPECT_EQ(ModeOf(ConfigPath()), 0600u);
}

// The same with real permission bits, which do not hold back root.
TEST_F(SettingsTest, RealPermissions) {
    if (::geteuid() == 0) {
        GTEST_SKIP() << "permission bits do not stop root";
    }
    WriteText(ConfigPath(), kOldFile);
    // A replaced file would have another inode, so an equal number shows that the file is still
    // the same one, which the text alone cannot show.
    const ino_t inode = InodeOf(ConfigPath());
    // Without write permission on the folder no file can be made or renamed in it, though
    // config.ini itself may still be written.
    fs::permissions(AppFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    const SaveResult inReadOnlyFolder =
        WriteCredentials(ConfigPath().string(), {L"new", L""}, DefaultFileSystem());
    EXPECT_FALSE(inReadOnlyFolder);
    EXPECT_EQ(inReadOnlyFolder.failure, FsStatus::kAccessDenied);
    EXPECT_EQ(InodeOf(ConfigPath()), inode);
    EXPECT_EQ(ReadText(ConfigPath()), kOldFile);

    fs::permissions(AppFolder(), fs::perms::owner_all);
    ASSERT_TRUE(Write(L"new", L""));
    // A rename needs write permission on the folder only, so it could replace this read-only file.
    // The save has to check the file's own permission first.
    fs::permissions(ConfigPath(), fs::perms::owner_read);
    EXPECT_FALSE(Write(L"newer", L""));
    EXPECT_EQ(Read().appId, L"new");

    // A folder that cannot be made for want of write permission says so.
    const fs::path closed = m_root / "closed";
    fs::create_directory(closed);
    fs::permissions(closed, fs::perms::owner_read | fs::perms::owner_exec);
    // The missing folder OvranoDemo would have to be made inside the closed one, and the refusal
    // there has to reach the caller as the reason.
    const SaveResult noFolder = WriteSettings({(closed / "OvranoDemo/config.ini").string(), {}},
                                              {{L"id", L""}, ""}, DefaultFileSystem());
    EXPECT_EQ(noFolder.failure, FsStatus::kAccessDenied);
    fs::permissions(closed, fs::perms::owner_all);
}

TEST_F(SettingsTest, UnusableUserKeyIsKeptAndTheKeyIsNeverStoredPlain) {
    fs::create_directories(KeyFolder());
    // Any text that is not a usable user key would do; this one makes ProtectKey give up.
    WriteText(KeyFile(), "short");
    EXPECT_EQ(ProtectKey(DefaultFileSystem(), L"secret"), std::nullopt);
    const SaveResult saved = WriteCredentials(ConfigPath().string(), {L"id", L"secret"}, DefaultFileSystem());
    // The save counts as done, since the id was written. keyNotProtected is the only sign that the
    // key was left out, so callers have to look at it as well.
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.keyNotProtected);
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=id\r\napp_key=\r\n");
    // The damaged key file is not replaced by a new key, which would end any chance of opening
    // values sealed with the old one.
    EXPECT_EQ(ReadText(KeyFile()), "short");
}

// A typed key that cannot be protected (the user key cannot be made) must neither be written in the
// clear nor wipe the key that the file holds: whatever app_key held stays.
TEST_F(SettingsTest, KeyThatCannotBeProtectedLeavesTheStoredValue) {
    // The first save works normally, so the file holds a sealed key before the user key goes out
    // of reach.
    ASSERT_TRUE(Write(L"id", L"first-key"));
    const std::string before = ReadText(ConfigPath());
    WriteText(m_root / "plain-file", "x");
    // The data home now lies below a regular file, where no folder can be made, so no user key can
    // be found or created. This holds for root too, unlike permission bits.
    m_dataHome.Set((m_root / "plain-file" / "data").c_str());
    EXPECT_EQ(ProtectKey(DefaultFileSystem(), L"secret"), std::nullopt);

    const SaveResult saved = WriteCredentials(ConfigPath().string(), {L"id", L"secret"}, DefaultFileSystem());
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.keyNotProtected);
    EXPECT_EQ(ReadText(ConfigPath()), before);
    // An empty key needs no protection, so there is nothing to warn about even though the user key
    // is still out of reach.
    EXPECT_FALSE(WriteCredentials(ConfigPath().string(), {L"id", L""}, DefaultFileSystem()).keyNotProtected);
}

// Without a usable user key, a save must not wipe a plain key that the file holds, nor write a new key
// in the clear.
TEST_F(SettingsTest, PlainKeyThatCannotBeProtectedStaysUntilItChanges) {
    // The blanks around the value test that the stored key is compared by its value and not by its
    // raw line.
    const std::string oldFile = "[AppInfo]\r\napp_id=id\r\napp_key = old-plain-key \r\n";
    WriteText(ConfigPath(), oldFile);
    WriteText(m_root / "plain-file", "x");
    m_dataHome.Set((m_root / "plain-file" / "data").c_str());

    const Credentials loaded = Read();
    ASSERT_EQ(loaded.appKey, L"old-plain-key");
    // The key is saved as it was loaded. It can be neither sealed nor dropped, so the plain value
    // stays.
    ASSERT_TRUE(WriteCredentials(ConfigPath().string(), loaded, DefaultFileSystem()));
    EXPECT_EQ(Read().appKey, L"old-plain-key");

    ASSERT_TRUE(Write(L"id", L"new-key"));
    // "new-key" could not be sealed and appears nowhere; the old value remains. The line was still
    // written anew, so its blanks are gone.
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=id\r\napp_key=old-plain-key\r\n");
}

// A protected value that cannot be opened shows as an empty key; saving that empty key must keep the
// stored value byte for byte (the user key may come back), until the user types a new key.
TEST_F(SettingsTest, UnopenedKeyIsWrittenBackUntilANewKeyIsTyped) {
    struct Case {
        const char* name;
        // Puts the user key out of reach after a key has been sealed with it.
        std::function<void()> loseAccess;
    };
    // The first case deletes the user key; the second points the data home to another folder that
    // has none. The sealed text in config.ini is untouched in both.
    const Case cases[] = {
        {"userKeyLost", [&] { fs::remove(KeyFile()); }},
        {"anotherAccount", [&] { m_dataHome.Set((m_root / "other").c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dataHome.Set(DataHome().c_str());
        // Each round starts without a user key from the round before, so the save below makes a
        // fresh one in the normal data home.
        fs::remove_all(DataHome());
        WriteText(ConfigPath(), "[AppInfo]\r\napp_id=id\r\napp_key=plain\r\n[Other]\r\nx=1\r\n");
        ASSERT_TRUE(Write(L"id", L"secret"));
        // This is the sealed text to compare with later; it cannot be written in the test as a
        // constant.
        const std::string stored = ReadText(ConfigPath());
        c.loseAccess();

        const Credentials loaded = Read();
        // An ASSERT, because the next save only tests the rule if the loaded key really is empty.
        ASSERT_EQ(loaded.appKey, L"");
        ASSERT_TRUE(WriteCredentials(ConfigPath().string(), loaded, DefaultFileSystem()));
        // A save cannot tell a key the user cleared from one that could not be opened by the empty
        // string alone; the stored value decides. One that does not open is kept, while a readable
        // one is cleared, as LayoutTest shows.
        EXPECT_EQ(ReadText(ConfigPath()), stored);

        // A typed key replaces the unopened value. There is no user key at this point, so the save
        // makes a new one and the result opens again.
        ASSERT_TRUE(Write(L"id", L"typed-anew"));
        EXPECT_EQ(Read().appKey, L"typed-anew");
    }
}

// A new config.ini gets the permission bits that the user's umask allows, as any new file does.
TEST_F(SettingsTest, NewFileFollowsTheUmask) {
    // Each mode is 0666 without the bits of the mask: 027 takes the group's write bit and
    // everything from others, which leaves 0640, and 002 leaves 0664.
    const std::pair<mode_t, unsigned> cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {002, 0664}};
    for (const auto& [mask, mode] : cases) {
        // An existing file would keep its mode, so each round needs a new one.
        fs::remove(ConfigPath());
        const mode_t old = ::umask(mask);
        // The result is stored, not asserted at once: a failing ASSERT leaves the test, and the
        // mask holds for the whole process, so it has to be put back first.
        const bool written = Write(L"id", L"");
        ::umask(old);
        ASSERT_TRUE(written);
        EXPECT_EQ(ModeOf(ConfigPath()), mode) << std::oct << mask;
    }
}

} // namespace
} // namespace ovrano

namespace ovrano {
namespace {

// The config.ini beside the executable steers where the key goes (base_url): it is used only where
// nobody but the user (or root) could have written it or its folder.
struct TrustCase {
    const char* name;
    unsigned folderMode;
    // Without a file the folder alone decides, as whoever may write it could add a config.ini
    // later.
    std::optional<unsigned> fileMode; // nullopt: no file
    bool fileOfAnotherUser;
    bool folderOfAnotherUser;
    bool fileInASharedGroup; // group-writable by a group that is not the owner's own
    const char* why;         // "" where the file is used; "@" stands for the folder
};

void PrintTo(const TrustCase& c, std::ostream* out) {
    *out << c.name;
}

class TrustTest : public SettingsTest, public ::testing::WithParamInterface<TrustCase> {};

TEST_P(TrustTest, FileBesideTheExecutableIsUsedOnlyWhenNobodyElseCouldHaveWrittenIt) {
    const TrustCase& c = GetParam();
    const bool root = ::geteuid() == 0;
    // Changing an owner, or giving a file to a group one is not in, takes root, so these cases
    // cannot be set up otherwise.
    if ((c.fileOfAnotherUser || c.folderOfAnotherUser || c.fileInASharedGroup) && !root) {
        GTEST_SKIP() << "only root can give a file away";
    }
    // 020 is the group's write bit: 0664 has it and 0644 does not.
    const bool ownGroupWrites = c.fileMode && (*c.fileMode & 020) != 0 && !c.fileInASharedGroup;
    // The case with 0664 expects the file to be used, which holds only if the group has no member
    // but the user. Where the group is shared, LocateConfig would rightly refuse the file.
    if (ownGroupWrites &&
        !GroupHoldsOnly(static_cast<unsigned>(::getegid()), static_cast<unsigned>(::geteuid()))) {
        GTEST_SKIP() << "the user's group is shared here";
    }
    if (c.fileMode) {
        WriteText(ConfigPath(), "[Service]\r\nbase_url=http://planted:1/\r\n");
        fs::permissions(ConfigPath(), static_cast<fs::perms>(*c.fileMode));
        // 65534 serves as an owner and group other than the one running the test. In the other
        // cases the file is given to the running user and group, which needs no root.
        const gid_t group = c.fileInASharedGroup ? 65534 : ::getegid();
        ASSERT_EQ(::chown(ConfigPath().c_str(), c.fileOfAnotherUser ? 65534 : ::geteuid(), group), 0);
    }
    if (c.folderOfAnotherUser) {
        ASSERT_EQ(::chown(AppFolder().c_str(), 65534, 65534), 0);
    }
    ::chmod(AppFolder().c_str(), c.folderMode);
    const std::string userFile = (m_root / "config/OvranoDemo/config.ini").string();
    const ConfigLocation location = LocateConfig(DefaultFileSystem(), (AppFolder() / "OvranoDemo").string(),
                                                 (m_root / "config").string());
    std::string why = c.why;
    // The folder's path is known only at run time, so the table has "@" in its place.
    if (const std::size_t at = why.find('@'); at != std::string::npos) {
        why.replace(at, 1, AppFolder().string());
    }
    // An empty reason means that the file is used: it is the path, and there is nothing to tell
    // the user.
    if (why.empty()) {
        EXPECT_EQ(location.path, ConfigPath().string());
        EXPECT_TRUE(location.notice.Empty()) << Word(location.notice, Language::kEnglish);
        return;
    }
    EXPECT_EQ(location.path, userFile);
    // The refused file must not come back by another way: as defaults it would be read and copied
    // by the first save, and as fallback it would be written.
    EXPECT_EQ(location.defaults, "");
    EXPECT_EQ(location.fallback, "");
    EXPECT_EQ(Word(location.notice, Language::kEnglish), ConfigPath().string() + " is not used: " + why +
                                                             "; the settings are read from and saved to " +
                                                             userFile + ".");
    EXPECT_EQ(GetServiceBaseUrl(DefaultFileSystem(), ConfigFileToRead(DefaultFileSystem(), location)),
              kDefaultServiceUrl);
}

// The sticky bit only limits deleting and renaming; others can still add a file to the folder. So
// 01777 is refused like 0777, and the notice shows just the nine permission bits. 0664 is judged
// by the group's members: fine for the owner's own group, refused for a shared one. Another owner
// is a reason by itself, even with the modes 0755 and 0644, because an owner can always change the
// mode.
INSTANTIATE_TEST_SUITE_P(
    Owners, TrustTest,
    ::testing::Values(TrustCase{"PrivateFolderAndFile", 0755, 0644, false, false, false, ""},
                      TrustCase{"NoFileInAPrivateFolder", 0755, std::nullopt, false, false, false, ""},
                      TrustCase{"GroupWritableFileOfTheOwnersOwnGroup", 0755, 0664, false, false, false, ""},
                      TrustCase{"WorldWritableFolder", 0777, 0644, false, false, false,
                                "its folder @ can be written by every user (mode 0777)"},
                      TrustCase{"WorldWritableFolderWithTheStickyBit", 01777, std::nullopt, false, false,
                                false, "its folder @ can be written by every user (mode 0777)"},
                      TrustCase{"WorldWritableFile", 0755, 0666, false, false, false,
                                "it can be written by every user (mode 0666)"},
                      TrustCase{"GroupWritableFileOfASharedGroup", 0755, 0664, false, false, true,
                                "it can be written by the other members of its group (mode 0664)"},
                      TrustCase{"FileOfAnotherUser", 0755, 0644, true, false, false,
                                "it belongs to another user"},
                      TrustCase{"FolderOfAnotherUser", 0755, std::nullopt, false, true, false,
                                "its folder @ belongs to another user"}),
    [](const auto& info) { return std::string(info.param.name); });

// The attack: another user's config.ini in a shared folder, with a base_url of their own. Neither its
// credentials nor its address are taken, and without a place of the user's own nothing is read.
TEST_F(SettingsTest, PlantedFileIsNeitherReadNorCopied) {
    WriteText(ConfigPath(), "[AppInfo]\r\napp_id=planted\r\n[Service]\r\nbase_url=http://planted:1/\r\n");
    // Both the file and its folder are open to everyone here. The notices below name the folder,
    // so its check comes before the file's.
    fs::permissions(ConfigPath(), static_cast<fs::perms>(0666));
    ::chmod(AppFolder().c_str(), 01777);
    const std::string executable = (AppFolder() / "OvranoDemo").string();

    const ConfigLocation withHome =
        LocateConfig(DefaultFileSystem(), executable, (m_root / "config").string());
    EXPECT_EQ(ReadSettings(withHome, DefaultFileSystem()).credentials.appId, L"");
    ASSERT_TRUE(WriteSettings(withHome, {{L"mine", L""}, ""}, DefaultFileSystem()));
    // The whole text is compared: a copy of the planted file would have brought its [Service]
    // section along.
    EXPECT_EQ(ReadText(withHome.path), "[AppInfo]\r\napp_id=mine\r\napp_key=\r\n");

    // With an empty config home there is no user file to turn to, so the path stays empty and does
    // not fall back to the refused file.
    const ConfigLocation noHome = LocateConfig(DefaultFileSystem(), executable, "");
    EXPECT_EQ(noHome.path, "");
    const struct {
        // A reference, so noHome and withHome must outlive the table, as they do here.
        const ConfigLocation& location;
        Language language;
        std::string expected;
    } notices[] = {
        {noHome, Language::kEnglish,
         ConfigPath().string() + " is not used: its folder " + AppFolder().string() +
             " can be written by every user (mode 0777); no other place for the settings is known, so none "
             "are read or saved."},
        {noHome, Language::kChinese,
         ConfigPath().string() + " 未被使用：其所在文件夹 " + AppFolder().string() +
             " 可被所有用户写入（权限 0777）；不知道设置还能放在哪里，因此不读取也不保存设置。"},
        {withHome, Language::kChinese,
         ConfigPath().string() + " 未被使用：其所在文件夹 " + AppFolder().string() +
             " 可被所有用户写入（权限 0777）；设置从 " + withHome.path + " 读取并保存到那里。"},
    };
    for (const auto& notice : notices) {
        EXPECT_EQ(Word(notice.location.notice, notice.language), notice.expected);
    }
    // The empty path reads as no settings at all, although a readable file lies beside the
    // executable.
    EXPECT_EQ(ReadSettings(noHome, DefaultFileSystem()).credentials.appId, L"");
}

} // namespace
} // namespace ovrano
