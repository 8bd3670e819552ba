// SIGINT and SIGTERM turned into a stop request for as long as the watch lives, through the process's
// signal self-pipe and a worker of its own, which the destructor wakes and joins. Where the pipe or
// the worker cannot be made the signals keep their usual effect.
#pragma once

#include "platform/WorkerPool.h"

#include <atomic>
#include <optional>
#include <stop_token>

namespace ovrano {

class InterruptWatch {
public:
    explicit InterruptWatch(std::stop_source& source);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    std::atomic<bool> m_over = false;
    std::optional<WorkerPool> m_watcher; // last: joined before the flag goes
};

} // namespace ovrano
