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
    // Only a signal stops the run. A wake ends the wait once the watch is over; one that an earlier
    // watch left in the pipe (its worker had already ended on a signal) is passed over.
    m_watcher->Post([this, &source] {
        while (!m_over) {
            if (WaitForSignalPipe() != 0 && !m_over) {
                source.request_stop();
                return;
            }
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
