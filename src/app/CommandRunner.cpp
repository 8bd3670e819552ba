/*
 * Runs each command on its own jthread and brings the outcome back as a queued call to Finish on
 * the runner's thread. A shared Job links the two sides: m_job is the command still waited for,
 * while m_started also holds abandoned threads until they are joined.
 */
#include "app/CommandRunner.h"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace ovrano {

// What the command's thread shares with the runner: whom to hand the outcome to, cleared under the
// lock when the runner lets go, so that the thread never posts to a runner that no longer waits.
struct CommandRunner::Job {
    std::mutex mutex;
    CommandRunner* receiver = nullptr;
    std::atomic<bool> ended{false};
};

CommandRunner::CommandRunner(QObject* parent) : QObject(parent) {}

CommandRunner::~CommandRunner() {
    Abandon();
    for (Started& started : m_started) {
        // All are asked to stop before the first join, so that they wind down together and not one
        // after another.
        started.thread.request_stop();
    }
    // Each jthread joins as it goes.
    m_started.clear();
}

int CommandRunner::ThreadsRunning() const {
    return int(std::count_if(m_started.begin(), m_started.end(),
                             [](const Started& started) { return !started.job->ended.load(); }));
}

void CommandRunner::Reap() {
    std::erase_if(m_started, [](const Started& started) { return started.job->ended.load(); });
}

void CommandRunner::Start(Command command, Done done) {
    Abandon();
    Reap();
    auto job = std::make_shared<Job>();
    job->receiver = this;
    std::jthread thread([job, command = std::move(command)](std::stop_token stop) mutable {
        CommandOutcome outcome = command(stop);
        // Releases what the command captured before its outcome is handed over.
        command = nullptr;
        {
            // Held while posting, so that Abandon, and with it the destructor, cannot finish in
            // between and leave a dangling receiver.
            std::lock_guard lock(job->mutex);
            if (CommandRunner* receiver = job->receiver) {
                QMetaObject::invokeMethod(
                    receiver,
                    [receiver, job, outcome = std::move(outcome)]() mutable {
                        receiver->Finish(job, std::move(outcome));
                    },
                    Qt::QueuedConnection);
            }
        }
        job->ended = true;
    });
    m_started.push_back({job, std::move(thread)});
    m_job = std::move(job);
    m_done = std::move(done);
}

void CommandRunner::Abandon() {
    if (m_job) {
        {
            std::lock_guard lock(m_job->mutex);
            m_job->receiver = nullptr;
        }
        for (Started& started : m_started) {
            if (started.job == m_job) {
                started.thread.request_stop();
            }
        }
    }
    m_job.reset();
    m_done = nullptr;
}

void CommandRunner::Finish(const std::shared_ptr<Job>& job, CommandOutcome outcome) {
    // An outcome may already be queued when its command is abandoned; its job then differs from
    // m_job and it is dropped here.
    if (job != m_job) {
        return;
    }
    m_job.reset();
    // Both members are cleared before the call, so that the callback may start the next command.
    Done done = std::exchange(m_done, nullptr);
    done(std::move(outcome));
}

} // namespace ovrano
