// Saves of the credentials killed (SIGKILL) at random moments, a few hundred times: config.ini and the
// user key file are always whole, the live key never has a second name, and the next save clears the
// temporary files that the killed ones left. Where config.ini lies in a folder that takes no new file,
// it is never touched: the saves go to the user's own file, which is always whole too.
#include "core/Settings.h"
#include "support/FaultyFileSystem.h"
#include "support/TempDir.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <regex>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace ovrano {

namespace {

namespace fs = std::filesystem;

constexpr int kKills = 300;

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(folder, ignored)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

struct KillCase {
    const char* name;
    // The child removes the key file after each save, so that every save makes a new one.
    bool newKeyEachSave;
    // config.ini, writable, lies in a folder that takes no new file.
    bool readOnlyFolder;
};

void PrintTo(const KillCase& c, std::ostream* out) {
    *out << c.name;
}

class InterruptedSaves : public testing::TestWithParam<KillCase> {};

TEST_P(InterruptedSaves, LeaveWholeFilesAndTheNextSaveClearsTheirDebris) {
    const TempDir dir;
    const fs::path app = dir.Path() / "app";
    const fs::path userFolder = dir.Path() / "config" / "OvranoDemo";
    const fs::path keyFolder = dir.Path() / "OvranoDemo";
    const fs::path keyFile = keyFolder / "user.key";
    fs::create_directory(app);
    ::setenv("XDG_DATA_HOME", dir.Path().c_str(), 1);
    // The user key in its file: no session bus.
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("XDG_RUNTIME_DIR", dir.Path().c_str(), 1);
    const std::regex wholeConfig(
        "\\[AppInfo\\]\r\napp_id=id[0-9]+\r\napp_key=ovrano-sbx1:[A-Za-z0-9+/]+=*\r\n");

    FaultyFileSystem fileSystem({});
    const ConfigLocation location{(app / "config.ini").string(), {}, (userFolder / "config.ini").string()};
    // Where the saves land: beside the executable, or in the user's file.
    const fs::path config = GetParam().readOnlyFolder ? userFolder / "config.ini" : app / "config.ini";
    const std::string untouched = "[AppInfo]\r\napp_id=site\r\napp_key=\r\n";
    if (GetParam().readOnlyFolder) {
        std::ofstream(app / "config.ini", std::ios::binary) << untouched;
        fileSystem.readOnlyFolder = app.string();
    }

    std::mt19937 random(11);
    int killsLeavingDebris = 0;
    for (int kill = 0; kill < kKills; ++kill) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) {
                WriteSettings(location, {{L"id" + std::to_wstring(i), L"secret"}, {}}, fileSystem);
                if (GetParam().newKeyEachSave) {
                    ::unlink(keyFile.c_str());
                }
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);

        if (fs::exists(config)) {
            const std::string text = ReadText(config);
            ASSERT_TRUE(std::regex_match(text, wholeConfig)) << "after kill " << kill << ": " << text;
        }
        if (GetParam().readOnlyFolder) {
            ASSERT_EQ(ReadText(app / "config.ini"), untouched) << "after kill " << kill;
        }
        const std::string key = fs::exists(keyFile) ? ReadText(keyFile) : std::string();
        if (fs::exists(keyFile)) {
            ASSERT_EQ(key.size(), 32u) << "after kill " << kill;
        }
        bool debris = Names(config.parent_path()).size() > 1;
        for (const std::string& name : Names(keyFolder)) {
            if (name != "user.key") {
                debris = true;
                ASSERT_TRUE(key.empty() || ReadText(keyFolder / name) != key)
                    << "after kill " << kill << ": " << name << " is a second copy of the key";
            }
        }
        killsLeavingDebris += debris ? 1 : 0;
    }
    RecordProperty("killsLeavingDebris", killsLeavingDebris);

    // File times come from a coarse clock: the last kill's debris must be older than the save that
    // clears it, as it is for a user whose next save comes seconds later.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_TRUE(WriteSettings(location, {{L"last", L"secret"}, {}}, fileSystem).written);
    EXPECT_EQ(Names(app), std::vector<std::string>{"config.ini"});
    EXPECT_EQ(Names(config.parent_path()), std::vector<std::string>{"config.ini"});
    EXPECT_EQ(Names(keyFolder), std::vector<std::string>{"user.key"});
    EXPECT_EQ(ReadCredentials(config.string(), DefaultFileSystem()).appKey, L"secret");
}

INSTANTIATE_TEST_SUITE_P(Kills, InterruptedSaves,
                         testing::Values(KillCase{"SavesWithOneKey", false, false},
                                         KillCase{"KeyCreations", true, false},
                                         KillCase{"ReadOnlyFolder", false, true}),
                         [](const testing::TestParamInfo<KillCase>& info) { return info.param.name; });

} // namespace

} // namespace ovrano
