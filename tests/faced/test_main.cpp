// The ovrano-faced program's start: its options and the checks that keep it from serving.
#include "support/TempDir.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <ostream>
#include <signal.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace ovrano::faced {

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

// Runs the program with the arguments (already shell-quoted) and collects standard output and error.
// A program that serves instead of ending is killed after a minute, so that the test fails instead of
// waiting for ever.
ProgramRun RunProgram(const std::string& arguments) {
    const std::string command =
        std::string("timeout -s KILL 60 '") + FACED_PROGRAM + "' " + arguments + " 2>&1";
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return run;
    }
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
        run.output += buffer;
    }
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Kills the child on every way out of a test: a service left running would keep the test's output
// open, and the test runner would wait for it until its time-out.
struct ChildGuard {
    pid_t pid = -1;
    ~ChildGuard() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

struct RefusalCase {
    const char* what;
    std::string arguments;
    int exitCode;
    const char* messagePart;
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.what;
}

class Refusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, EndWithAClearMessage) {
    const ProgramRun run = RunProgram(GetParam().arguments);
    EXPECT_EQ(run.exitCode, GetParam().exitCode) << run.output;
    EXPECT_NE(run.output.find(GetParam().messagePart), std::string::npos) << run.output;
}

INSTANTIATE_TEST_SUITE_P(
    FacedMain, Refusals,
    testing::Values(
        RefusalCase{"any address without credentials", "--listen 0.0.0.0:8470", 2, "without --credentials"},
        RefusalCase{"public address without credentials", "--listen 192.0.2.7:8470", 2, "loopback"},
        RefusalCase{"no port", "--listen 127.0.0.1", 2, "bad value for --listen"},
        RefusalCase{"port out of range", "--listen 127.0.0.1:70000", 2, "bad value"},
        RefusalCase{"no engines", "--engines 0", 2, "bad value for --engines"},
        RefusalCase{"unknown option", "--verbose", 2, "unknown option"},
        RefusalCase{"option without value", "--model-dir", 2, "needs a value"},
        RefusalCase{"missing credentials file", "--credentials /nonexistent/credentials", 1, "cannot open"},
        RefusalCase{"missing model folder", "--listen 127.0.0.1:0 --model-dir /nonexistent", 1,
                    "/nonexistent/model"}),
    [](const testing::TestParamInfo<RefusalCase>& info) {
        std::string name = info.param.what;
        for (char& c : name) {
            c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST(FacedMain, HelpNamesEveryOption) {
    const ProgramRun run = RunProgram("--help");
    EXPECT_EQ(run.exitCode, 0);
    for (const char* option : {"--listen", "--credentials", "--model-dir", "--landmarks", "--engines",
                               "--max-faces", "--face-ttl"}) {
        EXPECT_NE(run.output.find(option), std::string::npos) << option;
    }
}

TEST(FacedMain, RefusesWeightsThatDifferFromThePinnedOnes) {
    const std::filesystem::path source = std::filesystem::path(OVRANO_MODEL_DIR) / "model";
    if (!std::filesystem::exists(source / "face_recognition_model.bin")) {
        GTEST_SKIP() << "no face-api files in " << OVRANO_MODEL_DIR;
    }
    TempDir dir;
    std::filesystem::create_directories(dir.Path() / "model");
    for (const char* name : {"face_recognition_model.bin", "face_recognition_model-weights_manifest.json"}) {
        std::filesystem::copy_file(source / name, dir.Path() / "model" / name);
    }
    {
        std::fstream weights(dir.Path() / "model" / "face_recognition_model.bin",
                             std::ios::in | std::ios::out | std::ios::binary);
        weights.seekg(1000);
        const char byte = static_cast<char>(weights.get());
        weights.seekp(1000);
        weights.put(static_cast<char>(byte ^ 1));
    }
    const ProgramRun run = RunProgram("--listen 127.0.0.1:0 --model-dir '" + dir.Path().string() + "'");
    EXPECT_EQ(run.exitCode, 1) << run.output;
    EXPECT_NE(run.output.find("SHA-256"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("serving"), std::string::npos) << run.output;
}

TEST(FacedMain, ServesOnAFreePortAndStopsOnSigterm) {
    if (!std::filesystem::exists(std::filesystem::path(OVRANO_MODEL_DIR) / "model" /
                                 "face_recognition_model.bin")) {
        GTEST_SKIP() << "no face-api files in " << OVRANO_MODEL_DIR;
    }
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    std::string program = FACED_PROGRAM;
    std::string listen = "--listen";
    std::string address = "127.0.0.1:0";
    char* argv[] = {program.data(), listen.data(), address.data(), nullptr};
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ), 0);
    ChildGuard child{pid};
    posix_spawn_file_actions_destroy(&actions);
    close(errPipe[1]);

    // The first line names the port: "ovrano-faced: serving on 127.0.0.1:PORT ...".
    std::string line;
    char c = 0;
    while (read(errPipe[0], &c, 1) == 1 && c != '\n') {
        line += c;
    }
    const std::size_t at = line.find("serving on 127.0.0.1:");
    ASSERT_NE(at, std::string::npos) << line;
    const int port = std::stoi(line.substr(at + std::strlen("serving on 127.0.0.1:")));
    EXPECT_GT(port, 0);

    httplib::Client client("127.0.0.1", port);
    const auto health = client.Get("/health");
    ASSERT_TRUE(health);
    EXPECT_EQ(health->status, 200);

    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    child.pid = -1;
    close(errPipe[0]);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace

} // namespace ovrano::faced
