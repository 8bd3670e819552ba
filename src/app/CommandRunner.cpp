#include "app/CommandRunner.h"

#include <atomic>
#include <mutex>
#include <thread>

namespace ovrano {
namespace {

std::atomic<int> g_threadsRunning{0};

} // namespace

// What the command's thread shares with the runner: whom to hand the outcome to, cleared under the
// lock when the runner lets go, so that the thread never posts to a runner that is gone.
struct CommandRunner::Job {
    std::mutex mutex;
    CommandRunner* receiver = nullptr;
    std::stop_source stop;
};

CommandRunner::CommandRunner(QObject* parent) : QObject(parent) {}

CommandRunner::~CommandRunner() {
    Abandon();
}

int CommandRunner::ThreadsRunning() {
    return g_threadsRunning.load();
}

void CommandRunner::Start(Command command, Done done) {
    Abandon();
    auto job = std::make_shared<Job>();
    job->receiver = this;
    m_job = job;
    m_done = std::move(done);
    ++g_threadsRunning;
    std::thread([job, command = std::move(command)]() mutable {
        {
            CommandOutcome outcome = command(job->stop.get_token());
            command = nullptr;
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
        job.reset();
        --g_threadsRunning;
    }).detach();
}

void CommandRunner::Abandon() {
    if (m_job) {
        m_job->stop.request_stop();
        std::lock_guard lock(m_job->mutex);
        m_job->receiver = nullptr;
    }
    m_job.reset();
    m_done = nullptr;
}

void CommandRunner::Finish(const std::shared_ptr<Job>& job, CommandOutcome outcome) {
    if (job != m_job) {
        return;
    }
    m_job.reset();
    Done done = std::exchange(m_done, nullptr);
    done(std::move(outcome));
}

} // namespace ovrano
