#include "net/ProcessInfo.h"
#include "platform/FileSystem.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <unistd.h>

namespace ovrano {

namespace {

// Runs `program` with NET_TEST_REPORT_APPLICATION_NAME set and its standard output sent to `output`;
// true when it exited with 0.
// The name that the program at path reports for itself (NetTestMain.cpp).
std::string ReportedName(const std::filesystem::path& program) {
    const ChildOutcome run = RunChild(program.string(), {}, {"NET_TEST_REPORT_APPLICATION_NAME=1"});
    EXPECT_EQ(run.status, 0) << run.err;
    return run.out;
}

} // namespace

TEST(ProcessInfo, ApplicationNameIsThisTestProgramsName) {
    EXPECT_EQ(GetApplicationName(DefaultFileSystem()), "test_net_process_info");
}

TEST(ProcessInfo, RenamedCopyTakesItsNameWithoutTheLastExtension) {
    const TempDir dir;
    // Long folder names too: the path is read whole whatever its length.
    const std::filesystem::path folder = dir.Path() / std::string(200, 'd') / std::string(200, 'e');
    std::filesystem::create_directories(folder);
    const std::filesystem::path copy = folder / "Ovrano Demo.v2.bin";
    std::filesystem::copy_file(ExecutablePath(DefaultFileSystem()), copy);
    EXPECT_EQ(ReportedName(copy), "Ovrano Demo.v2");
}

} // namespace ovrano
