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

} // namespace ovrano::faced
