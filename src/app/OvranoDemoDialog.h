// The program's main window: the credential fields, the two picture path fields, and the buttons that
// run the compare and choose-picture commands (CompareWorkflow.h). It loads the credentials from
// config.ini when it opens and saves them once when it closes, whichever way it closes (Enter outside
// a button, Escape, the close button, the window manager). Its context menu holds the About command.
//
// Each exchange with the service runs off the UI thread (CommandRunner): meanwhile the window stays
// painted and shows the busy cursor, and takes no input, so that nothing clicked or typed is replayed
// afterwards. Message boxes and the file chooser are shown by the UI thread with exec(), as children of
// this window. Closing the window during a command saves the credentials and abandons the exchange.
#pragma once

#include "app/CommandRunner.h"
#include "app/DialogLayout.h"
#include "core/CompareWorkflow.h"

#include <QDialog>
#include <optional>
#include <string>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ovrano {

class OvranoDemoDialog : public QDialog {
    Q_OBJECT
public:
    // `service`: where the commands send their requests, resolved once by the caller.
    explicit OvranoDemoDialog(ServiceTarget service, QWidget* parent = nullptr);
    // Saves the credentials if the window is still open (it was never closed through done()).
    ~OvranoDemoDialog() override;

    // Base units that the layout table's rectangles were converted with.
    DialogBaseUnits BaseUnits() const { return m_baseUnits; }
    // Whether a command is running (its exchange is under way).
    bool IsBusy() const { return m_runner.IsRunning(); }

    // Modal boxes with one OK button and the application's name as caption: the application's (warning
    // icon) and the window's own (no icon).
    void ShowMessage(const Message& message);

    // Opens the About box modally.
    void ShowAbout();

    // Ends the dialog; the first call after opening saves the credentials while the fields exist and
    // abandons a running command.
    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void LoadSettings();
    void SaveSettings();
    Credentials TypedCredentials() const;

    void OnCompare();
    void OnChoosePicture(QLineEdit* pathEdit, bool checkCredentials);
    std::optional<std::wstring> ChoosePictureFile();
    // Runs `command` off the UI thread while the window is busy; `done` runs afterwards on the UI thread.
    void RunCommand(CommandRunner::Command command, std::function<void(const CommandOutcome&)> done);
    void ShowOutcome(const CommandOutcome& outcome);
    // Ends the busy state of a running command and lets the command go on alone, its outcome unseen.
    void AbandonCommand();

    QLineEdit* m_appIdEdit;
    QLineEdit* m_appKeyEdit;
    QLabel* m_appIdLabel;
    QLabel* m_appKeyLabel;
    QLineEdit* m_path1Edit;
    QLineEdit* m_path2Edit;
    QPushButton* m_compareButton;
    QPushButton* m_choosePicture1Button;
    QPushButton* m_choosePicture2Button;

    DialogBaseUnits m_baseUnits{};
    ServiceTarget m_service;
    std::string m_configPath;
    // The credentials as loaded or last taken from the fields; choose picture 2 sends these as they stand.
    Credentials m_credentials;
    bool m_windowOpen = false;
    CommandRunner m_runner;
};

} // namespace ovrano
