/*
 * Seals secrets with a per-user key, opens them again and checks what happens when either step
 * goes wrong. ProtectKey makes the key on first use and returns a one-line text; UnprotectKey
 * turns that text back into the secret, or gives nullopt. Both take the file system as an
 * argument, so a test can break one step of making the key file and then try again with the real
 * one. Other tests go through the fixture's Write and Read, where a value that cannot be opened
 * shows as an empty app key beside an intact app id.
 */
#include "core/KeyProtection.h"
#include "core/SettingsFixture.h"
#include "support/FaultyFileSystem.h"

#include <regex>
#include <thread>

namespace ovrano {
namespace {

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
    // Depending on the step that fails, the folder may already be there; if so it must be empty,
    // which catches a temporary file under whatever name.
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

TEST_F(SettingsTest, UserKeyFileAndFolderArePrivate) {
    // With no data home at the start, the modes checked below come from ProtectKey and not from
    // the fixture.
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
    // regex_match must cover the whole text, so a line break or anything after the padding fails
    // the test.
    EXPECT_TRUE(std::regex_match(*first, std::regex("ovrano-sbx1:[A-Za-z0-9+/]+={0,2}")));
    // Same secret, same key, different text: two sealed values cannot be compared to tell whether
    // the secret changed.
    EXPECT_NE(*first, *second);
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *first), L"secret");
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *second), L"secret");
}

TEST_F(SettingsTest, InstancesStartingTogetherShareOneUserKey) {
    // Sized before the threads start, so that each thread writes its own element and the vector
    // never moves.
    std::vector<std::optional<std::string>> sealed(8);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        threads.emplace_back(
            [&sealed, i] { sealed[i] = ProtectKey(DefaultFileSystem(), L"key" + std::to_wstring(i)); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // A thread that sealed with a key of its own, later replaced by another's, would fail here.
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        ASSERT_TRUE(sealed[i].has_value()) << i;
        EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *sealed[i]), L"key" + std::to_wstring(i));
    }
    EXPECT_EQ(FolderEntries(KeyFolder()), std::vector<std::string>{"user.key"});
}

TEST_F(SettingsTest, UnprotectNeverCreatesTheUserKey) {
    // 64 times 'A' is well-formed Base64 for 48 bytes (64 / 4 * 3).
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), "ovrano-sbx1:" + std::string(64, 'A')), std::nullopt);
    EXPECT_FALSE(fs::exists(DataHome()));
}

TEST_F(SettingsTest, DamagedProtectedValuesGiveEmptyKey) {
    const std::optional<std::string> good = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(good.has_value());
    std::string flipped = *good;
    char& inBody = flipped[flipped.size() / 2];
    // The new character differs from the old one but is still in the Base64 alphabet, so the
    // damage is in the content, not in the form.
    inBody = inBody == 'A' ? 'B' : 'A';

    // Cutting 8 characters removes two whole Base64 groups of four, and "AAAA" decodes to just 3
    // bytes.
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
    // The settings file stays where it is and only the data home moves, as if another user read
    // the same file.
    ScopedEnv otherUser("XDG_DATA_HOME", (m_root / "other").c_str());
    EXPECT_EQ(Read().appKey, L"");
    EXPECT_FALSE(fs::exists(m_root / "other")); // reading made no key
    // Now the other folder has a key too: the value must fail on a wrong key as it did on a
    // missing one.
    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"theirs").has_value());
    const Credentials loaded = Read();
    EXPECT_EQ(loaded.appId, L"id");
    EXPECT_EQ(loaded.appKey, L"");
}

TEST_F(SettingsTest, UserKeyFolderFollowsXdgRules) {
    const fs::path home = m_root / "home";
    ScopedEnv homeEnv("HOME", home.c_str());
    const std::string fromHome = (home / ".local/share/OvranoDemo/user.key").string();
    // XDG_DATA_HOME counts only when it is absolute; a relative or empty value falls back to
    // .local/share under HOME.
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

} // namespace
} // namespace ovrano
