// Programs run as child processes by the tests: the one way the tests start, feed, watch and stop
// another program. Nothing here throws; a child that cannot be started shows as status -1.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace ovrano {

struct ChildOutcome {
    // The exit status; 128 + the signal for a child that a signal ended; -1 when it did not start.
    int status = -1;
    std::string out;
    std::string err;
};

// Runs program with args, the current environment with `env` ("NAME=value") added or replacing
// entries of the same name, and `input` on standard input; waits for it and returns what it wrote.
// A child still running after a minute (a service that serves instead of ending) is killed, so that
// the test fails instead of waiting for ever.
ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env = {}, const std::string& input = {});

// A child that runs while the test talks to it, its standard error readable line by line, its
// environment as RunChild's. Killed and reaped when the object goes, on every way out of a test.
class RunningChild {
public:
    RunningChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env = {});
    ~RunningChild();
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    bool Started() const { return m_pid > 0; }
    // The next line of its standard error without the line break; "" at its end.
    std::string ReadErrorLine();
    // Sends the signal and waits for the child; its outcome's status (out and err stay empty).
    int StopWith(int signal);

private:
    pid_t m_pid = -1;
    int m_errFd = -1;
};

} // namespace ovrano
