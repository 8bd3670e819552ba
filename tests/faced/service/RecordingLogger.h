// A log sink for the service's tests: keeps every line.
#pragma once

#include "faced/service/Logger.h"

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrano::faced {

// Keeps the service's lines and their levels, for tests of what it logs.
class RecordingLogger : public Logger {
public:
    using Logger::Log;
    void Log(LogLevel level, std::string_view line) override {
        const std::lock_guard lock(m_mutex);
        m_text.append(line);
        m_text += '\n';
        m_lines.emplace_back(level, line);
    }
    // Every line, each ended by a line break.
    std::string Text() const {
        const std::lock_guard lock(m_mutex);
        return m_text;
    }
    std::vector<std::pair<LogLevel, std::string>> Lines() const {
        const std::lock_guard lock(m_mutex);
        return m_lines;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
    std::vector<std::pair<LogLevel, std::string>> m_lines;
};

} // namespace ovrano::faced
