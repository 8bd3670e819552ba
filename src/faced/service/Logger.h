// Where the service writes what an operator reads: a line per request and each change of the face
// store between working and failing, each at its level. The service never prints itself; its front
// end passes a sink, which decides which levels it keeps.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ovrano::faced {

// From the most to the least urgent: a sink that keeps a level keeps the ones above it too.
enum class LogLevel { kError, kWarn, kInfo, kDebug };

// The level of its name ("error", "warn", "info", "debug"); nullopt for any other text.
std::optional<LogLevel> ParseLogLevel(std::string_view name);

// The name of a level, as ParseLogLevel reads it.
std::string_view LogLevelName(LogLevel level);

// A line as a front end writes it, with its end of line: "PROGRAM: TEXT" at info, "PROGRAM: LEVEL:
// TEXT" at the others; for the journal, led by the level's syslog priority ("<4>"), which the journal
// keeps and takes off the text.
std::string FormatLogLine(std::string_view program, LogLevel level, std::string_view line, bool journal);

// Called from the server's threads, several at once: implementations must be safe for that.
class Logger {
public:
    virtual ~Logger() = default;
    // One line, without its end of line.
    virtual void Log(LogLevel level, std::string_view line) = 0;
    // A line at info, the level of each request and of the start and stop.
    void Log(std::string_view line) { Log(LogLevel::kInfo, line); }
};

} // namespace ovrano::faced
