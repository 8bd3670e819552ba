// Where ovrano-compare takes each credential from: the option or the environment for the id, standard
// input or the environment for the key, and config.ini for whatever is still missing.
#include "cli/CredentialsInput.h"
#include "net/TextConv.h"
#include "support/TempDir.h"

#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>

namespace ovrano {
namespace {

// The real file system, with the running executable placed in a folder of the test's.
class ExecutableIn : public PosixFileSystem {
public:
    // No such program has to exist: the path is only handed out as an answer, so that a config.ini
    // in the folder counts as lying beside the executable.
    explicit ExecutableIn(const std::string& folder) : m_executable(folder + "/ovrano-compare") {}
    LinkTarget ReadLink(const std::string& path) override {
        // Only this one link is answered by the test; other links and the file reads go to the
        // real file system.
        if (path == "/proc/self/exe") {
            return {FsStatus::kOk, m_executable};
        }
        return PosixFileSystem::ReadLink(path);
    }

private:
    std::string m_executable;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

// A null value removes the variable, which is not the same as setting it empty. An inherited value
// is overwritten or removed, so the environment of the test run cannot decide a case.
void SetEnvironment(const char* name, const char* value) {
    if (value) {
        ::setenv(name, value, 1);
    } else {
        ::unsetenv(name);
    }
}

// A null environment value means the variable is not set. The input bytes are offered in each
// case, whether or not keyFromStdin asks for them.
struct CredentialsCase {
    const char* name;
    std::optional<std::string> appIdOption;
    bool keyFromStdin;
    std::string stdinBytes;
    const char* environmentId;
    const char* environmentKey;
    // "id/key", or the usage error's text.
    std::string expected;
};

// GoogleTest finds this by argument lookup and prints the name in place of the raw bytes of the
// struct.
void PrintTo(const CredentialsCase& c, std::ostream* out) {
    *out << c.name;
}

class CredentialsInputTest : public testing::TestWithParam<CredentialsCase> {
protected:
    // The environment belongs to the whole process, so values left behind would reach later tests.
    void TearDown() override {
        ::unsetenv("OVRANO_APP_ID");
        ::unsetenv("OVRANO_APP_KEY");
    }
};

TEST_P(CredentialsInputTest, TakesEachFromItsSource) {
    const CredentialsCase& c = GetParam();
    const TempDir folder;
    // Written for every case, so an expected result without a stored value shows that the file was
    // passed over, not that it was absent.
    const std::string ini = "[AppInfo]\napp_id=storedId\napp_key=storedKey\n";
    folder.Write("config.ini", std::vector<std::uint8_t>(ini.begin(), ini.end()));
    ExecutableIn fileSystem(folder.Path().string());
    SetEnvironment("OVRANO_APP_ID", c.environmentId);
    SetEnvironment("OVRANO_APP_KEY", c.environmentKey);
    std::string bytes = c.stdinBytes + '\0'; // fmemopen takes no empty buffer; the size leaves it out
    // The stream reads straight from bytes, which is declared first and so outlives it.
    const std::unique_ptr<std::FILE, FileCloser> in(fmemopen(bytes.data(), c.stdinBytes.size(), "r"));
    ASSERT_NE(in, nullptr);

    const Expected<Credentials> credentials =
        GatherCredentials(c.appIdOption, c.keyFromStdin, in.get(), fileSystem);
    // Joins both outcomes into one string, so a case can expect a pair of credentials or an error
    // in the same field.
    const std::string got = credentials
                                ? WideToAnsi(credentials->appId) + "/" + WideToAnsi(credentials->appKey)
                                : credentials.Error();
    EXPECT_EQ(got, c.expected);
}

// StdinWithoutALine has a key in the environment and still fails: once standard input is asked
// for, no other source stands in. StdinLineTooLong sends 4097 bytes, one over the limit of 4096.
INSTANTIATE_TEST_SUITE_P(
    CredentialsInput, CredentialsInputTest,
    testing::Values(
        CredentialsCase{"OptionAndStdinBeforeEnvironment", "optId", true, "lineKey\r\nnext line\n", "envId",
                        "envKey", "optId/lineKey"},
        CredentialsCase{"EnvironmentBeforeConfig", {}, false, "", "envId", "envKey", "envId/envKey"},
        CredentialsCase{"ConfigForTheKeyOnly", "optId", false, "", nullptr, nullptr, "optId/storedKey"},
        CredentialsCase{"ConfigForTheIdOnly", {}, false, "", nullptr, "envKey", "storedId/envKey"},
        CredentialsCase{"ConfigForBoth", {}, false, "", nullptr, nullptr, "storedId/storedKey"},
        CredentialsCase{"StdinWithoutALine", "optId", true, "", nullptr, "envKey",
                        "--app-key-stdin found no line on standard input"},
        CredentialsCase{"StdinLineTooLong", "optId", true, std::string(kMaxKeyLineBytes + 1, 'k') + "\n",
                        nullptr, nullptr, "--app-key-stdin: standard input, line 1: longer than 4096 bytes"}),
    [](const testing::TestParamInfo<CredentialsCase>& info) { return std::string(info.param.name); });

// The key line is all that is taken from standard input: the pair list that follows it stays there.
TEST(CredentialsInput, TheKeyLineIsAllThatIsRead) {
    const TempDir folder;
    // The folder has no config.ini; the id and the key are both given, so none is needed.
    ExecutableIn fileSystem(folder.Path().string());
    std::string bytes = "key\na.jpg b.jpg\n";
    const std::unique_ptr<std::FILE, FileCloser> in(fmemopen(bytes.data(), bytes.size(), "r"));
    ASSERT_NE(in, nullptr);
    const Expected<Credentials> credentials =
        GatherCredentials(std::string("id"), true, in.get(), fileSystem);
    ASSERT_TRUE(credentials) << credentials.Error();
    EXPECT_EQ(credentials->appKey, L"key");
    char rest[32] = {};
    // The input has 16 bytes and "key\n" takes 4, so 12 must be left. Reading through the same
    // stream also counts what it has buffered.
    EXPECT_EQ(std::fread(rest, 1, sizeof rest, in.get()), 16u - 4u);
    EXPECT_STREQ(rest, "a.jpg b.jpg\n");
}

} // namespace
} // namespace ovrano
