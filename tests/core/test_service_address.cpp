/*
 * Checks that GetServiceBaseUrl takes the address from the OVRANO_SERVICE_URL variable first, then
 * from base_url in the [Service] section of the given file, then from a built-in default, with a
 * slash at the end. The table sets both sources per case, compares the result and then looks at
 * the file again, since a lookup must neither create nor change it. The last test swaps in a
 * FaultyFileSystem to follow how the file and the executable's folder are found. Each test sets
 * the variable itself, because an inherited value would win over the file.
 */
#include "core/ServiceAddress.h"
#include "core/SettingsFixture.h"
#include "support/FaultyFileSystem.h"

namespace ovrano {
namespace {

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
    // Null and "" are different states of the variable, but both must let the file decide.
    ScopedEnv environment("OVRANO_SERVICE_URL", c.environment);
    if (c.configText) {
        WriteText(ConfigPath(), c.configText);
    }
    EXPECT_EQ(GetServiceBaseUrl(DefaultFileSystem(), ConfigPath().string()), c.expected);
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

TEST(ServiceUrl, WithoutAPathTakesTheEnvironment) {
    ScopedEnv environment("OVRANO_SERVICE_URL", "http://127.0.0.1:9/x");
    EXPECT_EQ(GetServiceBaseUrl(DefaultFileSystem()), L"http://127.0.0.1:9/x/");
}

// The file is read through the file system given and no other: one that cannot read it gives the
// default; one that cannot name the executable leads to the user's own file, not to the one beside it.
TEST_F(SettingsTest, FileIsReachedOnlyThroughTheFileSystemGiven) {
    ScopedEnv environment("OVRANO_SERVICE_URL", nullptr);
    WriteText(ConfigPath(), "[Service]\nbase_url=http://ini:2/\n");
    FaultyFileSystem unreadable({Fault::kReadDenied});
    EXPECT_EQ(GetServiceBaseUrl(unreadable, ConfigPath().string()), kDefaultServiceUrl);
    // The same file read without the fault shows that the denied read, not the text, led to the
    // default.
    EXPECT_EQ(GetServiceBaseUrl(DefaultFileSystem(), ConfigPath().string()), L"http://ini:2/");

    ScopedEnv configHome("XDG_CONFIG_HOME", (m_root / "config").c_str());
    fs::create_directories(m_root / "config" / "OvranoDemo");
    WriteText(m_root / "config" / "OvranoDemo" / "config.ini", "[Service]\nbase_url=http://user:3/\n");
    const fs::path programFolder = fs::read_symlink("/proc/self/exe").parent_path();
    // The next check expects that the program's folder is the one chosen and that it holds no
    // config.ini. Where either is untrue, the result would depend on the machine.
    if (fs::exists(programFolder / "config.ini") || ::access(programFolder.c_str(), W_OK) != 0) {
        GTEST_SKIP() << "the test program's folder is not one whose config.ini is used, or it holds one";
    }
    // The user's file exists by now but is not consulted: the program's folder was chosen, and it
    // has no file.
    EXPECT_EQ(GetServiceBaseUrl(DefaultFileSystem()), kDefaultServiceUrl);
    FaultyFileSystem noExecutable({Fault::kReadLinkFails});
    EXPECT_EQ(GetServiceBaseUrl(noExecutable), L"http://user:3/");
}

} // namespace
} // namespace ovrano
