// What the tests of config.ini and of the per-user key share: a folder of their own for each test
// (app/ holds config.ini, data/ is XDG_DATA_HOME), file helpers and a scoped environment variable.
// No session bus is named, so that the user key lives in its file and no test reaches the keyring of
// the user who runs it.
#pragma once

#include "core/Settings.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ovrano {

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline unsigned ModeOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
    return facts.st_mode & 0777;
}

inline ino_t InodeOf(const fs::path& path) {
    struct stat facts {};
    EXPECT_EQ(::stat(path.c_str(), &facts), 0) << path;
    return facts.st_ino;
}

inline std::vector<std::string> FolderEntries(const fs::path& folder) {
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
        m_runtime.Set(m_root.c_str());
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

    Credentials Read() const { return ReadCredentials(ConfigPath().string(), DefaultFileSystem()); }
    bool Write(const std::wstring& appId, const std::wstring& appKey) const {
        return WriteCredentials(ConfigPath().string(), {appId, appKey}, DefaultFileSystem()).written;
    }

    fs::path m_root;
    ScopedEnv m_dataHome{"XDG_DATA_HOME", nullptr};
    ScopedEnv m_bus{"DBUS_SESSION_BUS_ADDRESS", nullptr};
    ScopedEnv m_runtime{"XDG_RUNTIME_DIR", nullptr};
    std::error_code m_ignored;
};

} // namespace ovrano
