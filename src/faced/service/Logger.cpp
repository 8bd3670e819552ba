/*
 * Maps log levels to their names and back and lays out whole log lines; the name and priority
 * tables are indexed by the level's numeric value, so both must keep the order of LogLevel.
 */
#include "faced/service/Logger.h"

#include <array>

namespace ovrano::faced {

namespace {

constexpr std::array<std::string_view, 4> kLevelNames = {"error", "warn", "info", "debug"};

} // namespace

std::optional<LogLevel> ParseLogLevel(std::string_view name) {
    for (std::size_t i = 0; i < kLevelNames.size(); ++i) {
        if (kLevelNames[i] == name) {
            return static_cast<LogLevel>(i);
        }
    }
    return std::nullopt;
}

std::string_view LogLevelName(LogLevel level) {
    return kLevelNames[static_cast<std::size_t>(level)];
}

std::string FormatLogLine(std::string_view program, LogLevel level, std::string_view line, bool journal) {
    // err, warning, info and debug of syslog.
    static constexpr std::array<std::string_view, 4> kPriorities = {"<3>", "<4>", "<6>", "<7>"};
    std::string text(journal ? kPriorities[static_cast<std::size_t>(level)] : "");
    text.append(program);
    text += ": ";
    // Info lines go without a level name: for the journal, a warning "low" from "faced" becomes
    // "<4>faced: warn: low", an info line "<6>faced: low".
    if (level != LogLevel::kInfo) {
        text.append(LogLevelName(level));
        text += ": ";
    }
    text.append(line);
    text += '\n';
    return text;
}

} // namespace ovrano::faced
