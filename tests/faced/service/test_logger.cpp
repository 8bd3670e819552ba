// The log levels' names and the lines that a front end writes.
#include "faced/service/Logger.h"

#include <gtest/gtest.h>

namespace ovrano::faced {

namespace {

// Checks that each of the four log levels survives a trip to its name and back, that near misses
// such as other case, a longer word or a trailing space are refused, and how a log line is put
// together.
TEST(LogLevels, ReadTheirNamesOnly) {
    for (const LogLevel level : {LogLevel::kError, LogLevel::kWarn, LogLevel::kInfo, LogLevel::kDebug}) {
        EXPECT_EQ(ParseLogLevel(LogLevelName(level)), level);
    }
    for (const char* other : {"", "INFO", "warning", "trace", "info "}) {
        EXPECT_FALSE(ParseLogLevel(other)) << other;
    }
}

// The priorities are syslog's: 3 error, 4 warning, 6 informational, 7 debug.
TEST(LogLevels, LinesNameTheirLevelButInfoAndLeadWithItsPriorityForTheJournal) {
    EXPECT_EQ(FormatLogLine("p", LogLevel::kInfo, "serving", false), "p: serving\n");
    EXPECT_EQ(FormatLogLine("p", LogLevel::kWarn, "slow", false), "p: warn: slow\n");
    EXPECT_EQ(FormatLogLine("p", LogLevel::kError, "down", true), "<3>p: error: down\n");
    EXPECT_EQ(FormatLogLine("p", LogLevel::kWarn, "slow", true), "<4>p: warn: slow\n");
    EXPECT_EQ(FormatLogLine("p", LogLevel::kInfo, "serving", true), "<6>p: serving\n");
    EXPECT_EQ(FormatLogLine("p", LogLevel::kDebug, "GET /health", true), "<7>p: debug: GET /health\n");
}

} // namespace

} // namespace ovrano::faced
