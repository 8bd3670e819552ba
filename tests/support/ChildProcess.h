// Programs run as child processes by the tests: the one way the tests start, feed, watch and stop
// another program. Nothing here throws; a child that cannot be started shows as status -1.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

namespace ovrano {

// Where one of a child's standard streams goes: the test's own (neither set), a file descriptor of the
// test's duplicated onto it, or a file opened by path, for reading on standard input and written afresh
// on the others.
struct ChildStream {
    int fd = -1;
    std::string path;
};

struct ChildStreams {
    ChildStream in, out, err;
};

// What a child's environment is: ours with `env` ("NAME=value") added or replacing entries of the same
// name, or `env` alone.
enum class ChildEnvironment { kOursWith, kOnly };

// Starts program with args, the environment as `environment` says and its standard streams where
// `streams` says. The child's process id, or -1 when it cannot be started; the caller waits for it.
pid_t SpawnChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const ChildStreams& streams,
                 ChildEnvironment environment = ChildEnvironment::kOursWith);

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

// RunChild through /bin/sh, which applies `redirections` (such as ">/dev/full" or ">&5") before it runs
// program.
ChildOutcome RunChildRedirected(const std::string& program, const std::string& redirections,
                                const std::vector<std::string>& args,
                                const std::vector<std::string>& env = {}, const std::string& input = {});

// Standard output that cannot be written, as redirections for RunChildRedirected, each with the reason
// a program that notices gives: a full disk, and a pipe whose reader has gone (its write end, open
// while the object lives, is passed on to the child).
class UnwritableOutputs {
public:
    struct Output {
        std::string redirection;
        std::string reason;
    };
    UnwritableOutputs();
    ~UnwritableOutputs();
    UnwritableOutputs(const UnwritableOutputs&) = delete;
    UnwritableOutputs& operator=(const UnwritableOutputs&) = delete;

    // Empty when no pipe could be made.
    const std::vector<Output>& List() const { return m_outputs; }

private:
    int m_writeFd = -1;
    std::vector<Output> m_outputs;
};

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
