// A log sink for the service's tests: keeps every line.
#pragma once

#include "faced/service/Logger.h"

#include <mutex>
#include <string>
#include <string_view>

namespace ovrano::faced {

// Keeps the service's lines, for tests of what it logs.
class RecordingLogger : public Logger {
public:
    void Log(std::string_view line) override {
        const std::lock_guard lock(m_mutex);
        m_text.append(line);
        m_text += '\n';
    }
    std::string Text() const {
        const std::lock_guard lock(m_mutex);
        return m_text;
    }

private:
    mutable std::mutex m_mutex;
    std::string m_text;
};

} // namespace ovrano::faced
