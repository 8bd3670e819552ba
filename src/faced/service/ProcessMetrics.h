// The process's own figures for the metrics page, under the names Prometheus scrapers know
// (process_cpu_seconds_total and the like), read from the system when the page is asked for. Files
// under /proc are read through the FileSystem given; a figure that cannot be read is left out.
// Never fails.
#pragma once

#include "platform/FileSystem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ovrano::faced {

struct ProcessFacts {
    // User and system time.
    std::optional<double> cpuSeconds;
    std::optional<std::uint64_t> residentBytes;
    std::optional<std::uint64_t> virtualBytes;
    std::optional<std::uint64_t> openFds;
    // The soft limit of open descriptors; none when unlimited.
    std::optional<std::uint64_t> maxFds;
    // Seconds since the Unix epoch.
    std::optional<double> startTime;
};

// The start time (clock ticks after boot), virtual size (bytes) and resident size (pages) from the
// text of /proc/PID/stat, whose second field, the program's name in parentheses, may hold anything.
struct StatFields {
    std::uint64_t startTicks = 0;
    std::uint64_t virtualBytes = 0;
    std::uint64_t residentPages = 0;
};
std::optional<StatFields> ParseProcessStat(std::string_view stat);

ProcessFacts ReadProcessFacts(FileSystem& fileSystem);

// The lines of the Prometheus text format for the facts known, each with HELP and TYPE.
std::string RenderProcessMetrics(const ProcessFacts& facts);

} // namespace ovrano::faced
