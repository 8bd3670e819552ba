// Runs the program's commands off the UI thread, one at a time, and hands each outcome back on the UI
// thread. Every command runs on a thread that this object owns: abandoning a command (the window
// closed or the user cancelled) asks it to stop, which ends its exchange within about a second and
// lets no further one start, and drops its outcome; the destructor asks every command still running
// to stop and waits for its thread, so that none outlives the runner.
#pragma once

#include "core/CompareWorkflow.h"

#include <QObject>
#include <functional>
#include <memory>
#include <stop_token>
#include <thread>
#include <vector>

namespace ovrano {

class CommandRunner : public QObject {
    Q_OBJECT
public:
    explicit CommandRunner(QObject* parent = nullptr);
    // Abandons the running command and waits for the threads of every command started.
    ~CommandRunner() override;

    // Gets the token that abandoning the command stops.
    using Command = std::function<CommandOutcome(std::stop_token)>;
    using Done = std::function<void(CommandOutcome)>;

    // Starts `command` on a thread of its own; `done` gets its outcome later, on this object's thread,
    // unless the command is abandoned first. A command still running is abandoned first.
    void Start(Command command, Done done);
    bool IsRunning() const { return m_job != nullptr; }
    // Forgets the running command and asks it to stop.
    void Abandon();

    // Threads of this runner's commands that have not ended yet, abandoned ones included.
    int ThreadsRunning() const;

private:
    struct Job;
    void Finish(const std::shared_ptr<Job>& job, CommandOutcome outcome);
    // Joins the threads whose commands have ended.
    void Reap();

    struct Started {
        std::shared_ptr<Job> job;
        std::jthread thread;
    };
    std::vector<Started> m_started;
    std::shared_ptr<Job> m_job;
    Done m_done;
};

} // namespace ovrano
