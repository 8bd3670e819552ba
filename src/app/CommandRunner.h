// Runs the program's commands off the UI thread, one at a time, and hands each outcome back on the UI
// thread. A command that is abandoned (the window closed meanwhile) runs on to its end on its own
// thread, with nobody waiting for it: it is asked to stop (no further exchange starts), and its
// outcome is dropped.
#pragma once

#include "core/CompareWorkflow.h"

#include <QObject>
#include <functional>
#include <memory>
#include <stop_token>

namespace ovrano {

class CommandRunner : public QObject {
    Q_OBJECT
public:
    explicit CommandRunner(QObject* parent = nullptr);
    // Abandons the running command, if any.
    ~CommandRunner() override;

    // Gets the token that abandoning the command stops.
    using Command = std::function<CommandOutcome(std::stop_token)>;
    using Done = std::function<void(CommandOutcome)>;

    // Starts `command` on a thread of its own; `done` gets its outcome later, on this object's thread,
    // unless the command is abandoned first. Must not be called while a command runs.
    void Start(Command command, Done done);
    bool IsRunning() const { return m_job != nullptr; }
    // Forgets the running command.
    void Abandon();

    // Commands of the whole process whose threads have not ended yet, abandoned ones included.
    static int ThreadsRunning();

private:
    struct Job;
    void Finish(const std::shared_ptr<Job>& job, CommandOutcome outcome);

    std::shared_ptr<Job> m_job;
    Done m_done;
};

} // namespace ovrano
