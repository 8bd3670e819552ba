#include "cli/InterruptWatch.h"

#include "platform/SignalPipe.h"

#include <csignal>
#include <system_error>

namespace ovrano {

InterruptWatch::InterruptWatch(std::stop_source& source) {
    // The worker first: signals routed to a pipe that nobody reads would be lost.
    try {
        m_watcher.emplace(1);
    } catch (const std::system_error&) {
        return;
    }
    if (!RouteSignalsToPipe({SIGINT, SIGTERM})) {
        m_watcher.reset();
        return;
    }
    m_watcher->Post([this, &source] {
        WaitForSignalPipe();
        if (!m_over) {
            source.request_stop();
        }
    });
}

InterruptWatch::~InterruptWatch() {
    m_over = true;
    if (m_watcher) {
        WakeSignalPipe();
        m_watcher->Finish();
    }
}

} // namespace ovrano
