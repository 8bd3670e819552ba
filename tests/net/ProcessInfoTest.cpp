#include "ProcessInfo.h"

#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr const char* kExpectedNameVariable = "NET_TEST_EXPECTED_APPLICATION_NAME";

// Runs `program` with `arguments` and `extraEnvironment` added; its exit status, or -1.
int RunProgram(const std::filesystem::path& program, std::vector<std::string> arguments,
               const std::string& extraEnvironment) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    std::vector<std::string> environment{extraEnvironment};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    pid_t child = 0;
    if (posix_spawn(&child, program.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) {
        return -1;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

} // namespace

TEST(ProcessInfo, ExecutablePathIsThisTestProgram) {
    const std::filesystem::path path = GetExecutablePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(path.filename(), "net_ProcessInfo_test");
    EXPECT_EQ(GetApplicationName(), "net_ProcessInfo_test");
}

// Run in a renamed copy of this program by the test below.
TEST(ProcessInfo, NameOfRenamedCopy) {
    const char* expected = std::getenv(kExpectedNameVariable);
    if (expected == nullptr) {
        GTEST_SKIP() << "runs only inside a renamed copy";
    }
    EXPECT_EQ(GetApplicationName(), expected);
    EXPECT_EQ(std::filesystem::path(GetExecutablePath()).filename().string(), std::string(expected) + ".bin");
}

TEST(ProcessInfo, RenamedCopyDropsOnlyTheLastExtension) {
    const TempDir dir;
    // A long folder name too: the path is read whole whatever its length.
    const std::filesystem::path folder = dir.Path() / std::string(200, 'd') / std::string(200, 'e');
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "Ovrano Demo.v2.bin";
    std::filesystem::copy_file(GetExecutablePath(), copy);
    EXPECT_EQ(RunProgram(copy, {"--gtest_filter=ProcessInfo.NameOfRenamedCopy"},
                         std::string(kExpectedNameVariable) + "=Ovrano Demo.v2"),
              0);
}
