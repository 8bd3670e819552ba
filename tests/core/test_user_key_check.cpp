// The user key file as the user may find it: readable by others, empty or cut short. What is found is
// said (for the front end to show), what is ours is tightened, and no key is ever destroyed.
#include "core/KeyProtection.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace ovrano {

namespace {

namespace fs = std::filesystem;

// Gives the permission bits alone, as the mask 0777 drops the file type that stat puts in the same
// field. A failed stat gives 0, which can't equal the 0700 or 0600 expected below, so a missing
// file fails the test.
unsigned ModeOf(const fs::path& path) {
    struct stat facts {};
    return ::stat(path.c_str(), &facts) == 0 ? facts.st_mode & 0777 : 0;
}

// Ends each finding with a newline, so one comparison with the joined text checks the number,
// order and wording of the findings. An empty list gives "".
std::string Joined(const std::vector<Reason>& findings, Language language = Language::kEnglish) {
    std::string all;
    for (const Reason& finding : findings) {
        all += Word(finding, language) + "\n";
    }
    return all;
}

class UserKeyCheck : public testing::Test {
protected:
    void SetUp() override {
        // The value is copied into a string because setenv may invalidate the pointer that getenv
        // returned.
        if (const char* old = std::getenv("XDG_DATA_HOME")) {
            m_old = old;
        }
        ::setenv("XDG_DATA_HOME", m_data.Path().c_str(), 1);
        // The user key in its file: no session bus.
        ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        ::setenv("XDG_RUNTIME_DIR", m_data.Path().c_str(), 1);
    }
    void TearDown() override {
        // An empty m_old stands for a variable that was not set, so it is removed again rather
        // than set to "".
        if (m_old.empty()) {
            ::unsetenv("XDG_DATA_HOME");
        } else {
            ::setenv("XDG_DATA_HOME", m_old.c_str(), 1);
        }
    }

    fs::path Folder() const { return m_data.Path() / "OvranoDemo"; }
    fs::path KeyFile() const { return Folder() / "user.key"; }

    // googletest builds a new fixture for each test, so every test starts with a folder of its own
    // and no key from another test.
    TempDir m_data;
    std::string m_old;
};

TEST_F(UserKeyCheck, NothingToSayWithoutAKeyOrWithAPrivateOne) {
    EXPECT_TRUE(CheckUserKey(DefaultFileSystem()).empty());
    // The first ProtectKey makes the key file; a key just made must already be private enough to
    // give no finding.
    ASSERT_TRUE(ProtectKey(DefaultFileSystem(), L"secret"));
    EXPECT_EQ(Joined(CheckUserKey(DefaultFileSystem())), "");
}

TEST_F(UserKeyCheck, AKeyOthersCanReadIsTightenedAndSaid) {
    const auto stored = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(stored);
    // Folder and file are loosened separately because each has its own finding, the folder's
    // first. Without an error_code argument these calls throw if ProtectKey left no folder or
    // file.
    fs::permissions(Folder(), static_cast<fs::perms>(0755));
    fs::permissions(KeyFile(), static_cast<fs::perms>(0644));
    const std::vector<Reason> findings = CheckUserKey(DefaultFileSystem());
    const std::string said = Joined(findings);
    EXPECT_EQ(said, "the key folder " + Folder().string() +
                        " could be read by other users (mode 0755); it is now 0700.\n"
                        "the user key file " +
                        KeyFile().string() + " could be read by other users (mode 0644); it is now 0600.\n");
    EXPECT_EQ(Joined(findings, Language::kChinese),
              "密钥文件夹 " + Folder().string() +
                  " 曾可被其他用户读取（权限 0755）；现已改为 0700。\n用户密钥文件 " + KeyFile().string() +
                  " 曾可被其他用户读取（权限 0644）；现已改为 0600。\n");
    // The modes are read back from disk, since the message alone would not prove the change.
    EXPECT_EQ(ModeOf(Folder()), 0700u);
    EXPECT_EQ(ModeOf(KeyFile()), 0600u);
    // Tightening must leave the key bytes alone: what was protected before still opens.
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *stored), L"secret");
    EXPECT_TRUE(CheckUserKey(DefaultFileSystem()).empty()) << "said once";
}

TEST_F(UserKeyCheck, AnEmptyOrCutKeyIsSaidWithHowToRecoverAndKept) {
    const auto stored = ProtectKey(DefaultFileSystem(), L"secret");
    ASSERT_TRUE(stored);
    std::string good;
    {
        std::ifstream in(KeyFile(), std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    // The size matters below: the cut key is 20 bytes of these 32, and the message names both
    // numbers.
    ASSERT_EQ(good.size(), 32u);
    // With 0 the file is only truncated, with 20 it keeps the start of the real key. The two cases
    // have different wordings.
    for (const std::size_t kept : {std::size_t{0}, std::size_t{20}}) {
        {
            // The inner block closes the stream, so the bytes are on file before CheckUserKey
            // looks at it.
            std::ofstream out(KeyFile(), std::ios::binary | std::ios::trunc);
            out.write(good.data(), static_cast<std::streamsize>(kept));
        }
        const std::vector<Reason> findings = CheckUserKey(DefaultFileSystem());
        const std::string said = Joined(findings);
        EXPECT_NE(said.find(kept == 0 ? "is empty" : "holds 20 bytes instead of 32"), std::string::npos)
            << said;
        EXPECT_NE(said.find("put it back"), std::string::npos) << said;
        const std::string inChinese = Joined(findings, Language::kChinese);
        EXPECT_NE(inChinese.find(kept == 0 ? "是空的" : "有 20 字节，而不是 32 字节"), std::string::npos)
            << inChinese;
        EXPECT_FALSE(ProtectKey(DefaultFileSystem(), L"other")) << "a damaged key file is never replaced";
        // An unchanged size shows that neither the check nor the refused ProtectKey wrote a new
        // 32-byte key.
        EXPECT_EQ(fs::file_size(KeyFile()), kept);
    }
    // The copy put back serves the keys stored with it.
    {
        std::ofstream out(KeyFile(), std::ios::binary | std::ios::trunc);
        out.write(good.data(), static_cast<std::streamsize>(good.size()));
    }
    EXPECT_EQ(UnprotectKey(DefaultFileSystem(), *stored), L"secret");
}

} // namespace

} // namespace ovrano
