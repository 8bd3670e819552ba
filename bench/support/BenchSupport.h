// What the benchmarks share: timing and medians, free loopback ports, the memory figures of /proc, and
// the child processes they measure. Benchmarks only: nothing here is careful about races with other
// processes or reports why a call failed.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace ovrano::bench {

using Clock = std::chrono::steady_clock;

double MsSince(Clock::time_point start);
double UsSince(Clock::time_point start);
// The middle value (the upper one of an even count); 0 for none.
double Median(std::vector<double> values);

// Figures gathered one at a time.
class Stats {
public:
    void Add(double value) { m_values.push_back(value); }
    std::size_t Count() const { return m_values.size(); }
    // The value at the share `q` of the sorted figures (0.5 the median, 1 the largest); 0 for none.
    double Quantile(double q) const;
    double Median() const { return Quantile(0.5); }
    double Max() const { return Quantile(1.0); }

private:
    std::vector<double> m_values;
};

// Writes all of `bytes` to the socket, as far as it takes them (no SIGPIPE); then reads until the peer
// closes or the socket's receive time-out passes. For one request on a connection of its own.
void SendAll(int fd, std::string_view bytes);
std::string ReceiveAll(int fd);

// A port on 127.0.0.1 that was free a moment ago, for a service the benchmark starts; 0 when none could
// be had. Another process may take it before the service binds it.
int FreePort();

// A kB figure of /proc/<pid>/status ("VmRSS", "VmHWM"); pid 0 is this process. -1 when absent.
long StatusKb(std::string_view field, pid_t pid = 0);
// Starts this process's peak resident size afresh from the current one; false where the kernel does
// not allow it.
bool ResetPeakMemory();

// A program run beside the benchmark: args[0] is its path. Its standard error (and, when asked, its
// standard output) goes to /dev/null; `environment` ("NAME=value") comes before the inherited one.
// Ended by SIGTERM and reaped when the object goes.
class ChildProcess {
public:
    explicit ChildProcess(std::vector<std::string> args, const std::vector<std::string>& environment = {},
                          bool silenceOutput = false);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    bool Started() const { return m_pid > 0; }
    bool Running() const;
    pid_t Pid() const { return m_pid; }
    // CPU time (user and system, all threads) spent so far, in ms.
    double CpuMs() const;

private:
    pid_t m_pid = -1;
};

} // namespace ovrano::bench
