#include "cli/InterruptWatch.h"

#include "platform/SignalPipe.h"

#include <csignal>

namespace ovrano {

InterruptWatch::InterruptWatch(std::stop_source& source) {
    if (!RouteSignalsToPipe({SIGINT, SIGTERM})) {
        return;
    }
    m_thread = std::jthread([this, &source] {
        WaitForSignalPipe();
        if (!m_over) {
            source.request_stop();
        }
    });
}

InterruptWatch::~InterruptWatch() {
    m_over = true;
    if (m_thread.joinable()) {
        WakeSignalPipe();
    }
}

} // namespace ovrano
