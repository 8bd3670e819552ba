/*
 * Gathers the running process's CPU time, memory, descriptors and start time from system calls and
 * /proc, then prints them for Prometheus. ReadProcessFacts leaves a member empty when its source
 * fails, and RenderProcessMetrics skips empty members, so one failed source costs only the figures
 * that rest on it. Both memory figures and the start time rest on /proc/self/stat; the start time
 * needs the boot time from /proc/stat as well. Nothing is kept between calls.
 */
#include "faced/service/ProcessMetrics.h"

#include <charconv>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace ovrano::faced {

namespace {

// /proc's files are small; this bounds a read of one that is not what it should be.
constexpr std::size_t kMaxProcFileBytes = 64 * 1024;

std::optional<std::string> ReadText(FileSystem& fileSystem, const std::string& path) {
    const FileContents contents = fileSystem.ReadFile(path, kMaxProcFileBytes, AtLink::kFollow);
    if (contents.status != FsStatus::kOk) {
        return std::nullopt;
    }
    return std::string(contents.bytes.begin(), contents.bytes.end());
}

std::optional<std::uint64_t> Number(std::string_view text) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be one decimal number that fits 64 bits: "42" passes, while "", "-1",
    // "42x" and an overflowing value give nullopt.
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// The boot time, seconds since the epoch, from /proc/stat's line "btime N".
std::optional<std::uint64_t> BootTime(std::string_view stat) {
    constexpr std::string_view kKey = "btime ";
    while (!stat.empty()) {
        const std::size_t end = stat.find('\n');
        const std::string_view line = stat.substr(0, end);
        // Compares at the start of the line only; substr shortens itself on a line shorter than
        // the key, so no length check is needed.
        if (line.substr(0, kKey.size()) == kKey) {
            return Number(line.substr(kKey.size()));
        }
        if (end == std::string_view::npos) {
            break;
        }
        stat.remove_prefix(end + 1);
    }
    return std::nullopt;
}

// Seventeen significant digits carry a double without loss. A start time needs them: at nine
// digits, 1700000001 would come out as 1.7e+09.
std::string Figure(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

void Add(std::string& out, const char* name, const char* type, const char* help, const std::string& value) {
    out += std::string("# HELP ") + name + " " + help + "\n# TYPE " + name + " " + type + "\n" + name + " " +
           value + "\n";
}

} // namespace

std::optional<StatFields> ParseProcessStat(std::string_view stat) {
    // The name ends at the last parenthesis: it may hold parentheses and spaces itself.
    const std::size_t close = stat.rfind(')');
    // For "7 (a) b) S 1" the last parenthesis is the one after b, so the fields begin with "S".
    if (close == std::string_view::npos) {
        return std::nullopt;
    }
    std::vector<std::string_view> fields; // from the third field, the state, on
    std::string_view rest = stat.substr(close + 1);
    while (!rest.empty()) {
        const std::size_t start = rest.find_first_not_of(" \n");
        // Only separators are left, such as the line break that ends the text.
        if (start == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(start);
        const std::size_t end = rest.find_first_of(" \n");
        fields.push_back(rest.substr(0, end));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    // Fields 22, 23 and 24 of proc(5): starttime, vsize, rss.
    if (fields.size() < 22) {
        return std::nullopt;
    }
    // The list starts at the third field, so field n sits at index n - 3: 22 at 19 and 24 at 21,
    // which is why 22 entries are enough.
    const auto start = Number(fields[19]);
    const auto size = Number(fields[20]);
    const auto resident = Number(fields[21]);
    if (!start || !size || !resident) {
        return std::nullopt;
    }
    return StatFields{*start, *size, *resident};
}

ProcessFacts ReadProcessFacts(FileSystem& fileSystem) {
    ProcessFacts facts;
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) == 0) {
        // Seconds and microseconds are summed apart, so no carry is needed: 1.7 s of user and 2.6
        // s of system time give 3 + 1.3 = 4.3.
        facts.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    rlimit files{};
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur != RLIM_INFINITY) {
        facts.maxFds = files.rlim_cur;
    }
    // The folder has one entry per open descriptor, so the number of names is the figure.
    if (const FolderNames open = fileSystem.ListFolder("/proc/self/fd"); open.status == FsStatus::kOk) {
        facts.openFds = open.names.size();
    }
    const auto stat = ReadText(fileSystem, "/proc/self/stat");
    const auto fields = stat ? ParseProcessStat(*stat) : std::nullopt;
    if (fields) {
        facts.virtualBytes = fields->virtualBytes;
        // The kernel gives this size in pages: 2560 pages of 4096 bytes are 10485760 bytes.
        facts.residentBytes = fields->residentPages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
        const auto system = ReadText(fileSystem, "/proc/stat");
        const auto boot = system ? BootTime(*system) : std::nullopt;
        const long ticks = sysconf(_SC_CLK_TCK);
        // sysconf returns -1 on failure, which must not become a divisor. With a boot time of
        // 1700000000, 12345 start ticks and 100 ticks a second, the start is 1700000123.45.
        if (boot && ticks > 0) {
            facts.startTime = static_cast<double>(*boot) + static_cast<double>(fields->startTicks) / ticks;
        }
    }
    return facts;
}

std::string RenderProcessMetrics(const ProcessFacts& facts) {
    std::string out;
    // Tests presence, not value, so a figure of zero is still printed.
    if (facts.cpuSeconds) {
        Add(out, "process_cpu_seconds_total", "counter", "User and system CPU time spent in seconds.",
            Figure(*facts.cpuSeconds));
    }
    if (facts.residentBytes) {
        Add(out, "process_resident_memory_bytes", "gauge", "Resident memory size in bytes.",
            std::to_string(*facts.residentBytes));
    }
    if (facts.virtualBytes) {
        Add(out, "process_virtual_memory_bytes", "gauge", "Virtual memory size in bytes.",
            std::to_string(*facts.virtualBytes));
    }
    if (facts.openFds) {
        Add(out, "process_open_fds", "gauge", "Number of open file descriptors.",
            std::to_string(*facts.openFds));
    }
    if (facts.maxFds) {
        Add(out, "process_max_fds", "gauge", "Maximum number of open file descriptors.",
            std::to_string(*facts.maxFds));
    }
    if (facts.startTime) {
        Add(out, "process_start_time_seconds", "gauge",
            "Start time of the process since unix epoch in seconds.", Figure(*facts.startTime));
    }
    return out;
}

} // namespace ovrano::faced
