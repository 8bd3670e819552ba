/*
 * Checks how a process finds its own path and derives its application name from it. The first test
 * asks within this process. The second copies the running program under another name and starts
 * the copy with a variable that makes its main function print the name and exit without running
 * tests.
 */
#include "net/ProcessInfo.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ovrano {

namespace {

// Runs `program` with NET_TEST_REPORT_APPLICATION_NAME set and its standard output sent to `output`;
// true when it exited with 0.
bool ReportName(const std::filesystem::path& program, const std::filesystem::path& output) {
    std::vector<std::string> environment{"NET_TEST_REPORT_APPLICATION_NAME=1"};
    for (char** variable = environ; *variable != nullptr; ++variable) {
        environment.emplace_back(*variable);
    }
    // The pointers are taken only once the list is complete, because adding a string could move
    // the earlier ones and leave their pointers dangling.
    std::vector<char*> envp;
    for (std::string& variable : environment) {
        envp.push_back(variable.data());
    }
    envp.push_back(nullptr);
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: child holds a process id only if the spawn succeeded, and status means
    // something only after waitpid has returned that child.
    return spawned == 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

} // namespace

TEST(ProcessInfo, ExecutablePathIsThisTestProgram) {
    const std::filesystem::path path = GetExecutablePath();
    EXPECT_TRUE(path.is_absolute());
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(path.filename(), "net_ProcessInfo_test");
    EXPECT_EQ(GetApplicationName(), "net_ProcessInfo_test");
}

TEST(ProcessInfo, RenamedCopyTakesItsNameWithoutTheLastExtension) {
    const TempDir dir;
    // Long folder names too: the path is read whole whatever its length.
    const std::filesystem::path folder = dir.Path() / std::string(200, 'd') / std::string(200, 'e');
    std::filesystem::create_directories(folder);
    // Only ".bin" counts as the extension; the space and the earlier dot have to survive in the
    // name.
    const std::filesystem::path copy = folder / "Ovrano Demo.v2.bin";
    std::filesystem::copy_file(GetExecutablePath(), copy);
    const std::filesystem::path output = dir.Path() / "name.txt";

    ASSERT_TRUE(ReportName(copy, output));
    std::ifstream in(output);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "Ovrano Demo.v2");
}

} // namespace ovrano
