// SIGINT and SIGTERM turned into a stop request for as long as the watch lives, through the process's
// signal self-pipe and a thread of its own, which the destructor joins. Where the pipe cannot be made
// the signals keep their usual effect.
#pragma once

#include <atomic>
#include <stop_token>
#include <thread>

namespace ovrano {

class InterruptWatch {
public:
    explicit InterruptWatch(std::stop_source& source);
    ~InterruptWatch();
    InterruptWatch(const InterruptWatch&) = delete;
    InterruptWatch& operator=(const InterruptWatch&) = delete;

private:
    std::atomic<bool> m_over = false;
    std::jthread m_thread; // last: joined before the flag goes
};

} // namespace ovrano
