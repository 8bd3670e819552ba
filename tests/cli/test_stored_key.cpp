// ovrano-compare takes the application key that the desktop program stored in config.ini, opened with
// the user key wherever it lives: in a Secret Service that the test starts on a private bus (skipped
// where none can start), or in the key file where no session bus is named. A copy of the program in
// the test's folder keeps its config.ini there.
#include "core/Settings.h"
#include "support/ChildProcess.h"
#include "support/PrivateSecretService.h"
#include "support/ScriptedFaceService.h"
#include "support/TempDir.h"
#include "support/TestPictures.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>

namespace ovrano {
namespace {

namespace fs = std::filesystem;

struct StoredKeyCase {
    const char* name;
    bool secretService; // else no session bus: the key file
};

void PrintTo(const StoredKeyCase& c, std::ostream* out) {
    *out << c.name;
}

class StoredKeyTest : public testing::TestWithParam<StoredKeyCase> {};

TEST_P(StoredKeyTest, CompareSendsTheKeyThatTheDesktopProgramStored) {
    const TempDir dir;
    std::optional<PrivateSecretService> secrets;
    std::vector<std::string> env = {"XDG_DATA_HOME=" + (dir.Path() / "data").string(),
                                    "XDG_CONFIG_HOME=" + (dir.Path() / "config").string(),
                                    "XDG_RUNTIME_DIR=" + dir.Path().string(), "LC_ALL=C.UTF-8"};
    // The credentials come from config.ini alone.
    ::unsetenv("OVRANO_APP_ID");
    ::unsetenv("OVRANO_APP_KEY");
    if (GetParam().secretService) {
        secrets.emplace(dir.Path() / "secrets");
        if (!secrets->Started()) {
            GTEST_SKIP() << secrets->WhyNot();
        }
        env.push_back("DBUS_SESSION_BUS_ADDRESS=" + secrets->Address());
    } else {
        env.push_back("DBUS_SESSION_BUS_ADDRESS=");
    }
    // What the desktop program does on closing, in this process with the same environment.
    for (const std::string& entry : env) {
        const std::size_t equals = entry.find('=');
        ::setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
    }
    const fs::path bin = dir.Path() / "bin";
    fs::create_directory(bin);
    ASSERT_TRUE(WriteCredentials((bin / "config.ini").string(), {L"stored-id", L"stored-secret"},
                                 DefaultFileSystem()));
    const bool keyFile = fs::exists(dir.Path() / "data" / "OvranoDemo" / "user.key");
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    EXPECT_EQ(keyFile, !GetParam().secretService);

    fs::copy_file(OVRANO_COMPARE_PATH, bin / "ovrano-compare");
    const std::string picture = (dir.Path() / "face.bmp").string();
    WriteTinyBmp(picture);
    ScriptedFaceService service({200, R"({"face_id":"F"})"}, {200, R"({"similarity":50})"});
    env.push_back("OVRANO_SERVICE_URL=" + service.BaseUrl());
    const ChildOutcome outcome = RunChild((bin / "ovrano-compare").string(), {picture, picture}, env);
    EXPECT_EQ(outcome.status, 0) << outcome.out << outcome.err;
    const std::vector<ServiceRequest> requests = service.Requests();
    ASSERT_EQ(requests.size(), 3u) << outcome.err;
    EXPECT_EQ(requests[2].target,
              "/face/Match/match_compare?app_id=stored-id&app_key=stored-secret&face_id1=F&face_id2=F");
}

INSTANTIATE_TEST_SUITE_P(Where, StoredKeyTest,
                         testing::Values(StoredKeyCase{"SecretService", true},
                                         StoredKeyCase{"KeyFile", false}),
                         [](const testing::TestParamInfo<StoredKeyCase>& info) { return info.param.name; });

} // namespace
} // namespace ovrano
