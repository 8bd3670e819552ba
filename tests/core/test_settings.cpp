#include "core/IniFile.h"
#include "core/KeyProtection.h"
#include "core/ServiceAddress.h"
#include "core/Settings.h"
#include "support/FaultyFileSystem.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace ovrano {

namespace fs = std::filesystem;

namespace {

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

unsigned ModeOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 0777;
}

ino_t InodeOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
    return facts.st_ino;
}

std::vector<std::string> FolderEntries(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Sets an environment variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) {
            m_old = old;
        }
        Set(value);
    }
    ~ScopedEnv() { Set(m_old ? m_old->c_str() : nullptr); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void Set(const char* value) {
        if (value) {
            ::setenv(m_name.c_str(), value, 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }

private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Each test gets a folder of its own: app/ holds config.ini, data/ is XDG_DATA_HOME.
class SettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ovrano-settings-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        fs::create_directory(AppFolder());
        m_dataHome.Set(DataHome().c_str());
    }

    void TearDown() override {
        fs::permissions(AppFolder(), fs::perms::owner_all, fs::perm_options::add, m_ignored);
        fs::remove_all(m_root, m_ignored);
    }

    fs::path AppFolder() const { return m_root / "app"; }
    fs::path ConfigPath() const { return AppFolder() / "config.ini"; }
    fs::path DataHome() const { return m_root / "data"; }
    fs::path KeyFolder() const { return DataHome() / "OvranoDemo"; }
    fs::path KeyFile() const { return KeyFolder() / "user.key"; }

    Credentials Read() const { return ReadCredentials(ConfigPath().string()); }
    bool Write(const std::wstring& appId, const std::wstring& appKey) const {
        return WriteCredentials(ConfigPath().string(), {appId, appKey}).written;
    }

    fs::path m_root;
    ScopedEnv m_dataHome{"XDG_DATA_HOME", nullptr};
    std::error_code m_ignored;
};

const std::regex kProtectedLine("app_key=ovrano-sbx1:[A-Za-z0-9+/]+={0,2}\r\n");

TEST_F(SettingsTest, MissingFileReadsEmptyAndFirstSaveCreatesIt) {
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, L"");
    EXPECT_EQ(loaded.appKey, L"");
    ASSERT_FALSE(fs::exists(ConfigPath()));

    ASSERT_TRUE(Write(L"", L""));
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=\r\napp_key=\r\n");
    EXPECT_EQ(ModeOf(ConfigPath()), 0644u);
}

TEST_F(SettingsTest, NewFileHoldsPlainIdAndProtectedKey) {
    ASSERT_TRUE(Write(L"my-app", L"my-secret"));
    const std::string text = ReadText(ConfigPath());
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
    for (int save = 0; save < 2; ++save) {
        ASSERT_TRUE(Write(c.appId, c.appKey));
        const Credentials loaded = Read();
        EXPECT_EQ(loaded.appId, c.appId);
        EXPECT_EQ(loaded.appKey, c.appKey);
    }
}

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

    ASSERT_TRUE(WriteCredentials(ConfigPath().string(), loaded));
    const std::string text = ReadText(ConfigPath());
    EXPECT_TRUE(text.starts_with("[AppInfo]\r\napp_id=old-id\r\napp_key=ovrano-sbx1:")) << text;
    EXPECT_EQ(text.find("old-plain-key"), std::string::npos);

    loaded = Read();
    EXPECT_EQ(loaded.appId, L"old-id");
    EXPECT_EQ(loaded.appKey, L"old-plain-key");
}

TEST_F(SettingsTest, LongValuesAreCutTo259Characters) {
    const std::string longId(300, 'i');
    const std::string longPlainKey = std::string(250, 'k') + std::string(50, 'K');
    WriteText(ConfigPath(), "[AppInfo]\r\napp_id=" + longId + "\r\napp_key=" + longPlainKey + "\r\n");
    Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, std::wstring(259, L'i'));
    EXPECT_EQ(loaded.appKey, std::wstring(250, L'k') + std::wstring(9, L'K'));

    // The protected text is far longer than 259 characters and is read whole; the key in it is cut.
    const std::wstring longKey = std::wstring(259, L'a') + std::wstring(41, L'b');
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

TEST_P(LayoutTest, SaveChangesOnlyItsOwnLines) {
    WriteText(ConfigPath(), GetParam().before);
    ASSERT_TRUE(Write(L"NEW", L""));
    EXPECT_EQ(ReadText(ConfigPath()), GetParam().after);
}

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

TEST_P(ReadTest, ValuesFound) {
    WriteText(ConfigPath(), GetParam().text);
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, GetParam().appId);
    EXPECT_EQ(loaded.appKey, GetParam().appKey);
}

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

TEST_F(SettingsTest, LineBreakInIdCannotAddLines) {
    ASSERT_TRUE(Write(L"id\r\n[Evil]\r\napp_key=x", L""));
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=id\r\napp_key=\r\n");
}

TEST_F(SettingsTest, EmptyPathReadsNothingAndWritesNothing) {
    EXPECT_EQ(ReadCredentials("").appId, L"");
    EXPECT_FALSE(WriteCredentials("", {L"id", L"key"}));
}

TEST_F(SettingsTest, ConfigPathIsBesideTheExecutable) {
    const fs::path executable = fs::read_symlink("/proc/self/exe");
    EXPECT_EQ(GetConfigPath(), (executable.parent_path() / "config.ini").string());
}

const std::string kOldFile = "; keep me\r\n[AppInfo]\r\napp_id=old\r\napp_key=old-key\r\n[Other]\r\nx=1\r\n";

struct FailedSaveCase {
    const char* name;
    std::set<Fault> faults;
};

void PrintTo(const FailedSaveCase& c, std::ostream* out) {
    *out << c.name;
}

class FailedSaveTest : public SettingsTest, public ::testing::WithParamInterface<FailedSaveCase> {};

TEST_P(FailedSaveTest, OldFileStaysIntactAndNoTemporaryFileRemains) {
    WriteText(ConfigPath(), kOldFile);
    FaultyFileSystem fileSystem(GetParam().faults);
    EXPECT_FALSE(WriteCredentials(ConfigPath().string(), {L"new", L"new-key"}, fileSystem));
    EXPECT_EQ(ReadText(ConfigPath()), kOldFile);
    EXPECT_EQ(FolderEntries(AppFolder()), std::vector<std::string>{"config.ini"});
}

INSTANTIATE_TEST_SUITE_P(
    Faults, FailedSaveTest,
    ::testing::Values(FailedSaveCase{"UnreadableFile", {Fault::kReadDenied}},
                      FailedSaveCase{"ReadOnlyFile", {Fault::kFileReadOnly}},
                      FailedSaveCase{"ReadOnlyFileAndFolder", {Fault::kFileReadOnly, Fault::kTempDenied}},
                      FailedSaveCase{"TemporaryFileFails", {Fault::kTempFails}},
                      FailedSaveCase{"WriteFailsHalfWay", {Fault::kWriteFails}},
                      FailedSaveCase{"SyncFails", {Fault::kSyncFails}},
                      FailedSaveCase{"CloseFails", {Fault::kCloseFails}},
                      FailedSaveCase{"RenameFails", {Fault::kRenameFails}},
                      FailedSaveCase{"InPlaceWithoutRoom", {Fault::kTempDenied, Fault::kReserveFails}}),
    [](const auto& info) { return std::string(info.param.name); });

struct UserKeyFaultCase {
    const char* name;
    Fault fault;
};

void PrintTo(const UserKeyFaultCase& c, std::ostream* out) {
    *out << c.name;
}

class UserKeyFaultTest : public SettingsTest, public ::testing::WithParamInterface<UserKeyFaultCase> {};

// A user key that cannot be made whole protects nothing and leaves neither a key file nor a temporary
// file behind; the next attempt makes one as usual.
TEST_P(UserKeyFaultTest, NoKeyAndNoTemporaryFileRemain) {
    FaultyFileSystem fileSystem({GetParam().fault});
    EXPECT_EQ(ProtectKey(fileSystem, L"secret"), std::nullopt);
    EXPECT_FALSE(fs::exists(KeyFile()));
    if (fs::exists(KeyFolder())) {
        EXPECT_TRUE(FolderEntries(KeyFolder()).empty());
    }
    const std::optional<std::string> sealed = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(sealed.has_value());
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed), L"secret");
}

INSTANTIATE_TEST_SUITE_P(Faults, UserKeyFaultTest,
                         ::testing::Values(UserKeyFaultCase{"UnreadableKey", Fault::kReadDenied},
                                           UserKeyFaultCase{"FolderFails", Fault::kFolderFails},
                                           UserKeyFaultCase{"TemporaryFileFails", Fault::kTempFails},
                                           UserKeyFaultCase{"WriteFailsHalfWay", Fault::kWriteFails},
                                           UserKeyFaultCase{"SyncFails", Fault::kSyncFails},
                                           UserKeyFaultCase{"CloseFails", Fault::kCloseFails},
                                           UserKeyFaultCase{"RenameFails", Fault::kRenameNoReplaceFails}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SettingsTest, ReadOnlyFolderWithWritableFileIsRewrittenInPlace) {
    WriteText(ConfigPath(), kOldFile);
    const ino_t inode = InodeOf(ConfigPath());
    FaultyFileSystem fileSystem({Fault::kTempDenied});
    ASSERT_TRUE(WriteCredentials(ConfigPath().string(), {L"new", L""}, fileSystem));
    EXPECT_EQ(fileSystem.inPlaceOpens, 1);
    EXPECT_EQ(ReadText(ConfigPath()),
              "; keep me\r\n[AppInfo]\r\napp_id=new\r\napp_key=\r\n[Other]\r\nx=1\r\n");
    EXPECT_EQ(InodeOf(ConfigPath()), inode);
}

TEST_F(SettingsTest, ReadOnlyFolderWithoutFileCreatesNothing) {
    FaultyFileSystem fileSystem({Fault::kTempDenied});
    EXPECT_FALSE(WriteCredentials(ConfigPath().string(), {L"new", L""}, fileSystem));
    EXPECT_EQ(fileSystem.inPlaceOpens, 0);
    EXPECT_TRUE(FolderEntries(AppFolder()).empty());
}

TEST_F(SettingsTest, SaveKeepsTheFileMode) {
    WriteText(ConfigPath(), kOldFile);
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
    const ino_t inode = InodeOf(ConfigPath());
    fs::permissions(AppFolder(), fs::perms::owner_read | fs::perms::owner_exec);
    ASSERT_TRUE(Write(L"new", L""));
    EXPECT_EQ(InodeOf(ConfigPath()), inode);
    EXPECT_EQ(ReadText(ConfigPath()),
              "; keep me\r\n[AppInfo]\r\napp_id=new\r\napp_key=\r\n[Other]\r\nx=1\r\n");

    fs::permissions(ConfigPath(), fs::perms::owner_read);
    EXPECT_FALSE(Write(L"newer", L""));
    EXPECT_EQ(Read().appId, L"new");

    fs::permissions(AppFolder(), fs::perms::owner_all);
    EXPECT_FALSE(Write(L"newer", L""));
    EXPECT_EQ(Read().appId, L"new");
}

TEST_F(SettingsTest, UserKeyFileAndFolderArePrivate) {
    ASSERT_FALSE(fs::exists(DataHome()));
    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"secret").has_value());
    EXPECT_EQ(GetUserKeyPath(), KeyFile().string());
    EXPECT_EQ(ModeOf(KeyFolder()), 0700u);
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
    EXPECT_EQ(fs::file_size(KeyFile()), 32u);
    EXPECT_EQ(FolderEntries(KeyFolder()), std::vector<std::string>{"user.key"});
}

TEST_F(SettingsTest, ProtectedFormIsOneLineAndDiffersEachTime) {
    const std::optional<std::string> first = ProtectKey(DefaultFileSystem(), L"secret");
    const std::optional<std::string> second = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(first && second);
    EXPECT_TRUE(std::regex_match(*first, std::regex("ovrano-sbx1:[A-Za-z0-9+/]+={0,2}")));
    EXPECT_NE(*first, *second);
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *first), L"secret");
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *second), L"secret");
}

TEST_F(SettingsTest, InstancesStartingTogetherShareOneUserKey) {
    std::vector<std::optional<std::string>> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        threads.emplace_back(
            [&sealed, i] { sealed[i] = ProtectKey(DefaultFileSystem(), L"key" + std::to_wstring(i)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        ASSERT_TRUE(sealed[i].has_value()) << i;
        EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed[i]), L"key" + std::to_wstring(i));
    }
    EXPECT_EQ(FolderEntries(KeyFolder()), std::vector<std::string>{"user.key"});
}

TEST_F(SettingsTest, UnprotectNeverCreatesTheUserKey) {
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), "ovrano-sbx1:" + std::string(64, 'A')), std::nullopt);
    EXPECT_FALSE(fs::exists(DataHome()));
}

TEST_F(SettingsTest, DamagedProtectedValuesGiveEmptyKey) {
    const std::optional<std::string> good = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(good.has_value());
    std::string flipped = *good;
    char& inBody = flipped[flipped.size() / 2];
    inBody = inBody == 'A' ? 'B' : 'A';

    const std::vector<std::pair<const char*, std::string>> damaged = {
        {"PrefixOnly", "ovrano-sbx1:"},
        {"NotBase64", "ovrano-sbx1:!!!!****"},
        {"TooShortToHoldANonce", "ovrano-sbx1:AAAA"},
        {"Truncated", good->substr(0, good->size() - 8)},
        {"FlippedCharacter", flipped},
        {"TrailingJunk", *good + "x"},
    };
    for (const auto& [name, value] : damaged) {
        SCOPED_TRACE(name);
        EXPECT_EQ(UnprotectKey(DefaultFileSystem(), value), std::nullopt);
        WriteText(ConfigPath(), "[AppInfo]\r\napp_id=id\r\napp_key=" + value + "\r\n");
        const Credentials loaded = Read();
        EXPECT_EQ(loaded.appId, L"id");
        EXPECT_EQ(loaded.appKey, L"");
    }
}

TEST_F(SettingsTest, AnotherUsersKeyGivesEmptyKey) {
    ASSERT_TRUE(Write(L"id", L"secret"));
    ScopedEnv otherUser("XDG_DATA_HOME", (m_root / "other").c_str());
    EXPECT_EQ(Read().appKey, L"");
    EXPECT_FALSE(fs::exists(m_root / "other")); // reading made no key
    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"theirs").has_value());
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, L"id");
    EXPECT_EQ(loaded.appKey, L"");
}

TEST_F(SettingsTest, UnusableUserKeyIsKeptAndTheKeyIsNeverStoredPlain) {
    fs::create_directories(KeyFolder());
    WriteText(KeyFile(), "short");
    EXPECT_EQ(ProtectKey(DefaultFileSystem(), L"secret"), std::nullopt);
    const SaveResult saved = WriteCredentials(ConfigPath().string(), {L"id", L"secret"});
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.keyNotProtected);
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=id\r\napp_key=\r\n");
    EXPECT_EQ(ReadText(KeyFile()), "short");
}

// A typed key that cannot be protected (the user key cannot be made) must neither be written in the
// clear nor wipe the key that the file holds: whatever app_key held stays.
TEST_F(SettingsTest, KeyThatCannotBeProtectedLeavesTheStoredValue) {
    ASSERT_TRUE(Write(L"id", L"first-key"));
    const std::string before = ReadText(ConfigPath());
    WriteText(m_root / "plain-file", "x");
    m_dataHome.Set((m_root / "plain-file" / "data").c_str());
    EXPECT_EQ(ProtectKey(DefaultFileSystem(), L"secret"), std::nullopt);

    const SaveResult saved = WriteCredentials(ConfigPath().string(), {L"id", L"secret"});
    ASSERT_TRUE(saved);
    EXPECT_TRUE(saved.keyNotProtected);
    EXPECT_EQ(ReadText(ConfigPath()), before);
    EXPECT_FALSE(WriteCredentials(ConfigPath().string(), {L"id", L""}).keyNotProtected);
}

// Without a usable user key, a save must not wipe a plain key that the file holds, nor write a new key
// in the clear.
TEST_F(SettingsTest, PlainKeyThatCannotBeProtectedStaysUntilItChanges) {
    const std::string oldFile = "[AppInfo]\r\napp_id=id\r\napp_key = old-plain-key \r\n";
    WriteText(ConfigPath(), oldFile);
    WriteText(m_root / "plain-file", "x");
    m_dataHome.Set((m_root / "plain-file" / "data").c_str());

    const Credentials loaded = Read();
    ASSERT_EQ(loaded.appKey, L"old-plain-key");
    ASSERT_TRUE(WriteCredentials(ConfigPath().string(), loaded));
    EXPECT_EQ(Read().appKey, L"old-plain-key");

    ASSERT_TRUE(Write(L"id", L"new-key"));
    EXPECT_EQ(ReadText(ConfigPath()), "[AppInfo]\r\napp_id=id\r\napp_key=old-plain-key\r\n");
}

// A protected value that cannot be opened shows as an empty key; saving that empty key must keep the
// stored value byte for byte (the user key may come back), until the user types a new key.
TEST_F(SettingsTest, UnopenedKeyIsWrittenBackUntilANewKeyIsTyped) {
    struct Case {
        const char* name;
        std::function<void()> loseAccess;
    };
    const Case cases[] = {
        {"userKeyLost", [&] { fs::remove(KeyFile()); }},
        {"anotherAccount", [&] { m_dataHome.Set((m_root / "other").c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_dataHome.Set(DataHome().c_str());
        fs::remove_all(DataHome());
        WriteText(ConfigPath(), "[AppInfo]\r\napp_id=id\r\napp_key=plain\r\n[Other]\r\nx=1\r\n");
        ASSERT_TRUE(Write(L"id", L"secret"));
        const std::string stored = ReadText(ConfigPath());
        c.loseAccess();

        const Credentials loaded = Read();
        ASSERT_EQ(loaded.appKey, L"");
        ASSERT_TRUE(WriteCredentials(ConfigPath().string(), loaded));
        EXPECT_EQ(ReadText(ConfigPath()), stored);

        ASSERT_TRUE(Write(L"id", L"typed-anew"));
        EXPECT_EQ(Read().appKey, L"typed-anew");
    }
}

// A new config.ini gets the permission bits that the user's umask allows, as any new file does.
TEST_F(SettingsTest, NewFileFollowsTheUmask) {
    const std::pair<mode_t, unsigned> cases[] = {{022, 0644}, {077, 0600}, {027, 0640}, {002, 0664}};
    for (const auto& [mask, mode] : cases) {
        fs::remove(ConfigPath());
        const mode_t old = ::umask(mask);
        const bool written = Write(L"id", L"");
        ::umask(old);
        ASSERT_TRUE(written);
        EXPECT_EQ(ModeOf(ConfigPath()), mode) << std::oct << mask;
    }
}

TEST_F(SettingsTest, UserKeyFolderFollowsXdgRules) {
    const fs::path home = m_root / "home";
    ScopedEnv homeEnv("HOME", home.c_str());
    const std::string fromHome = (home / ".local/share/OvranoDemo/user.key").string();
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"/abs/data", "/abs/data/OvranoDemo/user.key"},
        {"relative/data", fromHome},
        {"", fromHome},
    };
    for (const auto& [xdg, expected] : cases) {
        m_dataHome.Set(xdg);
        EXPECT_EQ(GetUserKeyPath(), expected) << xdg;
    }
    m_dataHome.Set(nullptr);
    EXPECT_EQ(GetUserKeyPath(), fromHome);
}

struct ServiceUrlCase {
    const char* name;
    const char* environment; // null: unset
    const char* configText;  // null: no config.ini
    std::wstring expected;
};

void PrintTo(const ServiceUrlCase& c, std::ostream* out) {
    *out << c.name;
}

class ServiceUrlTest : public SettingsTest, public ::testing::WithParamInterface<ServiceUrlCase> {};

TEST_P(ServiceUrlTest, SourceOrderAndTrailingSlash) {
    const ServiceUrlCase& c = GetParam();
    ScopedEnv environment("OVRANO_SERVICE_URL", c.environment);
    if (c.configText) {
        WriteText(ConfigPath(), c.configText);
    }
    EXPECT_EQ(GetServiceBaseUrl(ConfigPath().string()), c.expected);
    if (c.configText) {
        EXPECT_EQ(ReadText(ConfigPath()), c.configText);
    } else {
        EXPECT_FALSE(fs::exists(ConfigPath()));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, ServiceUrlTest,
    ::testing::Values(
        ServiceUrlCase{"EnvironmentFirst", "http://env:1/api", "[Service]\nbase_url=http://ini:2/\n",
                       L"http://env:1/api/"},
        ServiceUrlCase{"EnvironmentWithSlash", "http://env:1/", nullptr, L"http://env:1/"},
        ServiceUrlCase{"EmptyEnvironmentSkipped", "", "[Service]\nbase_url=http://ini:2/\n",
                       L"http://ini:2/"},
        ServiceUrlCase{"IniAddsSlash", nullptr,
                       "[AppInfo]\napp_id=x\n[Service]\nbase_url = http://ini:2/v1 \n", L"http://ini:2/v1/"},
        ServiceUrlCase{"IniNamesWithoutCase", nullptr, "[service]\r\nBASE_URL=http://ini:2/\r\n",
                       L"http://ini:2/"},
        ServiceUrlCase{"IniEmptyValue", nullptr, "[Service]\nbase_url=\n", L"http://127.0.0.1:8470/"},
        ServiceUrlCase{"IniWithoutSection", nullptr, "[AppInfo]\nbase_url=http://x/\n",
                       L"http://127.0.0.1:8470/"},
        ServiceUrlCase{"NoFile", nullptr, nullptr, L"http://127.0.0.1:8470/"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ServiceUrl, WithoutArgumentTakesTheEnvironment) {
    ScopedEnv environment("OVRANO_SERVICE_URL", "http://127.0.0.1:9/x");
    EXPECT_EQ(GetServiceBaseUrl(), L"http://127.0.0.1:9/x/");
}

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
        IniFile ini(text);
        EXPECT_FALSE(ini.SetValue(section, key, value)) << section << "/" << key;
        EXPECT_EQ(ini.Text(), text);
    }
}

} // namespace

} // namespace ovrano
