/*
 * Starts child processes with posix_spawn and turns what waitpid reports into one status number.
 * SpawnChild does every start. RunChild gives the child files in a temporary folder as its streams
 * and reads them once it has ended, so a child that writes a lot never blocks on a full pipe.
 * RunningChild connects standard error to a pipe instead, because its lines are read while the
 * child still runs. Each process id must be waited for once and then forgotten.
 */
#include "support/ChildProcess.h"

#include "support/TempDir.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

// POSIX leaves this declaration to the program.
extern char** environ;

namespace ovrano {

namespace {

constexpr auto kLifeLimit = std::chrono::minutes(1);

// Our entries whose name also occurs in `env` are dropped, then all of `env` is appended: with
// PATH=/bin in ours and PATH=/x in `env`, only PATH=/x remains. Names are compared whole, up to
// the first '=', so PATH does not displace PATHS.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& env) {
    std::vector<std::string> entries;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        const bool replaced = std::any_of(
            env.begin(), env.end(), [&](const std::string& v) { return v.substr(0, v.find('=')) == name; });
        if (!replaced) {
            entries.push_back(entry);
        }
    }
    entries.insert(entries.end(), env.begin(), env.end());
    return entries;
}

// The pointers lead into the strings' own buffers, so `strings` must stay alive and unchanged
// while they are in use. The closing null marks the end of the array for posix_spawn.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (std::string& s : strings) {
        pointers.push_back(s.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// A child ended by SIGKILL (9) gives 137, as a shell would report it. The second branch is enough
// because waitpid, called without WUNTRACED, reports only children that have ended.
int StatusOf(int waitStatus) {
    return WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
}

// Waits for the child; kills it once it has lived past the limit.
int WaitWithLimit(pid_t pid) {
    const auto deadline = std::chrono::steady_clock::now() + kLifeLimit;
    int waitStatus = 0;
    for (;;) {
        // WNOHANG makes waitpid return 0 while the child runs, so the loop can watch the clock
        // between polls.
        const pid_t done = ::waitpid(pid, &waitStatus, WNOHANG);
        if (done == pid) {
            return StatusOf(waitStatus);
        }
        if (done < 0) {
            return -1;
        }
        // The loop goes on after the kill: a later waitpid reaps the child and yields 137.
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// A file that cannot be opened reads as "".
std::string Slurp(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

pid_t SpawnChild(const std::string& program, const std::vector<std::string>& args,
                 const std::vector<std::string>& env, const ChildStreams& streams,
                 ChildEnvironment environment) {
    // By convention argv[0] is the program itself; the caller's args follow it.
    std::vector<std::string> argStrings{program};
    argStrings.insert(argStrings.end(), args.begin(), args.end());
    std::vector<std::string> envStrings = environment == ChildEnvironment::kOnly ? env : EnvironmentWith(env);
    const std::vector<char*> argv = Pointers(argStrings);
    const std::vector<char*> envp = Pointers(envStrings);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    const std::pair<int, const ChildStream*> targets[] = {
        {0, &streams.in}, {1, &streams.out}, {2, &streams.err}};
    // A descriptor takes precedence over a path. A stream with neither gets no action, so the
    // child inherits ours.
    for (const auto& [target, stream] : targets) {
        if (stream->fd >= 0) {
            posix_spawn_file_actions_adddup2(&actions, stream->fd, target);
        } else if (!stream->path.empty()) {
            const int flags = target == 0 ? O_RDONLY : O_WRONLY | O_CREAT | O_TRUNC;
            posix_spawn_file_actions_addopen(&actions, target, stream->path.c_str(), flags, 0600);
        }
    }
    pid_t pid = -1;
    // posix_spawn returns an error number, and the value of pid after a failure is unspecified,
    // hence the reset. The path is used as given, with no search through PATH.
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
        pid = -1;
    }
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

ChildOutcome RunChild(const std::string& program, const std::vector<std::string>& args,
                      const std::vector<std::string>& env, const std::string& input) {
    ChildOutcome outcome;
    try {
        const TempDir dir;
        const auto inPath = dir.Path() / "stdin", outPath = dir.Path() / "stdout",
                   errPath = dir.Path() / "stderr";
        // The temporary stream is closed at the end of this statement, so the whole input is in
        // the file before the child opens it.
        std::ofstream(inPath, std::ios::binary) << input;
        const pid_t pid = SpawnChild(program, args, env,
                                     {{-1, inPath.string()}, {-1, outPath.string()}, {-1, errPath.string()}});
        if (pid < 0) {
            return outcome;
        }
        outcome.status = WaitWithLimit(pid);
        outcome.out = Slurp(outPath);
        outcome.err = Slurp(errPath);
    } catch (const std::exception& error) {
        outcome.err = error.what();
    }
    return outcome;
}

// After `-c` and the script, the shell takes the next argument as $0 and the rest as "$@", so
// program and args need no quoting; only `redirections` is parsed as shell text. exec replaces the
// shell, so the status and any signal are the program's own.
ChildOutcome RunChildRedirected(const std::string& program, const std::string& redirections,
                                const std::vector<std::string>& args, const std::vector<std::string>& env,
                                const std::string& input) {
    std::vector<std::string> shellArgs = {"-c", "exec \"$0\" \"$@\" " + redirections, program};
    shellArgs.insert(shellArgs.end(), args.begin(), args.end());
    return RunChild("/bin/sh", shellArgs, env, input);
}

UnwritableOutputs::UnwritableOutputs() {
    // A plain pipe without O_CLOEXEC, since the child must inherit the write end under the same
    // number. Closing the only read end makes writes to it fail with EPIPE.
    int ends[2];
    if (::pipe(ends) != 0) {
        return;
    }
    ::close(ends[0]);
    m_writeFd = ends[1];
    // With descriptor 5 the second redirection reads ">&5".
    m_outputs = {{">/dev/full", "write error: No space left on device"},
                 {">&" + std::to_string(m_writeFd), "write error: Broken pipe"}};
}

UnwritableOutputs::~UnwritableOutputs() {
    if (m_writeFd >= 0) {
        ::close(m_writeFd);
    }
}

RunningChild::RunningChild(const std::string& program, const std::vector<std::string>& args,
                           const std::vector<std::string>& env) {
    int errPipe[2];
    // O_CLOEXEC keeps the pipe's own descriptors out of the child; the duplicate on its standard
    // error does not carry the flag and stays open.
    if (::pipe2(errPipe, O_CLOEXEC) != 0) {
        return;
    }
    // Our copy of the write end is closed right after the start, or reads would never see the end
    // of the pipe. If the start failed, no writer is left and ReadErrorLine returns "" at once.
    m_pid = SpawnChild(program, args, env, {{}, {}, {errPipe[1], {}}});
    ::close(errPipe[1]);
    m_errFd = errPipe[0];
}

RunningChild::~RunningChild() {
    // SIGKILL cannot be caught or ignored, so the wait that follows is not held up by the child's
    // own signal handling.
    if (m_pid > 0) {
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    if (m_errFd >= 0) {
        ::close(m_errFd);
    }
}

// Reads byte by byte so that nothing after the line break is taken from the pipe and lost to the
// next call. An unfinished last line is returned as it stands; an empty line looks the same as the
// end.
std::string RunningChild::ReadErrorLine() {
    std::string line;
    char c = 0;
    while (m_errFd >= 0 && ::read(m_errFd, &c, 1) == 1 && c != '\n') {
        line += c;
    }
    return line;
}

// Waits without a time limit, so the signal must be one that ends the child.
int RunningChild::StopWith(int signal) {
    if (m_pid <= 0) {
        return -1;
    }
    ::kill(m_pid, signal);
    int waitStatus = 0;
    const pid_t done = ::waitpid(m_pid, &waitStatus, 0);
    // The id is free for reuse once reaped; clearing it keeps the destructor from signalling
    // another process.
    m_pid = -1;
    return done < 0 ? -1 : StatusOf(waitStatus);
}

} // namespace ovrano
