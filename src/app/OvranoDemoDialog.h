// The program's main window: the credential fields, the two picture path fields, and the buttons that
// run the compare and choose-picture commands (CompareWorkflow.h); beside them the picture area (the
// chosen pictures upright, every face the service found outlined, what each detection found, the last
// comparison's result), and right of the compare button a line that says what a running command does,
// with a button that cancels it. The window can be resized: the picture area takes what it gains. It
// loads the settings (Settings.h) when it opens and saves them once when it closes, whichever way it
// closes (Enter outside a button, Escape, Ctrl+Q, the close button, the window manager); a save that
// fails is shown in a message box. Its context menu and F1 open the About box. Every text is in the
// user's language (Translations.h).
//
// Each exchange with the service runs off the UI thread (CommandRunner): meanwhile the window stays
// painted, shows the busy cursor and is busy to a screen reader, and takes no input but Escape, Tab
// (which goes to the cancel button), Ctrl+Q and the cancel button; cancelling ends the command as
// closing does (nothing further is sent, the late reply is dropped) and leaves the window open. Message
// boxes and the file chooser are shown by the UI thread with exec(), as children of this window.
// Closing the window during a command saves the settings and ends the exchange.
//
// A picture file dropped on a path field, its thumbnail or its button takes the road of the chooser;
// two dropped anywhere on the window fill picture 1, then picture 2 (DroppedPictures.h).
#pragma once

#include "app/CommandRunner.h"
#include "app/DialogLayout.h"
#include "app/Thumbnail.h"
#include "core/CompareWorkflow.h"
#include "core/Settings.h"

#include <QDialog>
#include <QStringList>
#include <array>
#include <deque>
#include <optional>
#include <string>
#include <utility>

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

namespace ovrano {

class PictureView;

class OvranoDemoDialog : public QDialog {
    Q_OBJECT
public:
    // `service`: where the commands send their requests, resolved once by the caller. `config`: where the
    // settings are read and saved; by default where LocateConfig puts them.
    explicit OvranoDemoDialog(ServiceTarget service, QWidget* parent = nullptr);
    OvranoDemoDialog(ServiceTarget service, ConfigLocation config, QWidget* parent = nullptr);
    // Saves the settings if the window is still open (it was never closed through done()).
    ~OvranoDemoDialog() override;

    // Base units that the layout table's rectangles were converted with.
    DialogBaseUnits BaseUnits() const { return m_baseUnits; }
    // Whether a command is running (its exchange is under way).
    bool IsBusy() const { return m_runner.IsRunning(); }
    // Threads of commands started by this window that have not ended yet, cancelled ones included.
    int CommandThreads() const { return m_runner.ThreadsRunning(); }
    // Whether thumbnails are still being made.
    bool ThumbnailsPending() const { return m_thumbnails.Pending() > 0; }
    const ConfigLocation& Config() const { return m_config; }

    // Modal boxes with one OK button and the application's name as caption: the application's (warning
    // icon) and the window's own (no icon). A detail, when given, goes under the text in smaller type.
    void ShowMessage(const Message& message, const QString& detail = {});
    // The same for a text of the window's own, already in the user's language.
    void ShowMessage(MessageKind kind, const QString& text, const QString& detail = {});

    // Opens the About box modally.
    void ShowAbout();

    // Ends a running command as closing would, and leaves the window open.
    void CancelCommand();

    // Ends the dialog; the first call after opening saves the settings while the fields exist (a failed
    // save is shown in a message box) and abandons a running command.
    void done(int result) override;
    // Ends the dialog as done() does, without waiting for the user: a failed save goes to standard error.
    void EndSession();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Hands the drag events of the drop targets to the dialog.
    class DropFilter;
    // A drag or drop event on `watched`, a drop target; true when handled.
    bool FilterDrop(QObject* watched, QEvent* event);

    // The picture area and the result line under it, stretched to the window's size.
    void PlacePictureArea();
    // The result line, announced to screen readers; the picture area makes room for its lines.
    void ShowResult(const QString& line);
    // Makes again the thumbnails that the grown picture area would show blurred.
    void RenewThumbnails();

    void LoadSettings();
    // Saves once; a failure is shown in a box or, with `quiet`, written to standard error.
    void SaveSettings(bool quiet);
    Credentials TypedCredentials() const;

    void OnCompare();
    // The choose-picture command of picture `slot` (0 or 1), with the chooser or with a dropped file.
    void OnChoosePicture(int slot, std::optional<QString> dropped = std::nullopt);
    // Runs `command` off the UI thread while the window is busy and `status` says so; `done` runs
    // afterwards on the UI thread.
    void RunCommand(const QString& status, CommandRunner::Command command,
                    std::function<void(const CommandOutcome&)> done);
    void ShowOutcome(const CommandOutcome& outcome);
    // Ends the busy state of a running command and lets the command go on alone, its outcome unseen.
    void AbandonCommand();
    void SetIdle();

    // The thumbnail of `path` in picture `slot`, made in the background; an empty path clears it.
    void ShowPicture(int slot, const QString& path);
    void ShowFace(int slot, const std::wstring& reply);
    // Which picture a drop on `target` fills; -1 for none.
    int SlotOf(const QObject* target) const;
    // Accepts or refuses a drag over `target` (slot -1: the window elsewhere); true when accepted.
    bool JudgeDrag(QDropEvent* event, int slot);
    void TakeDrop(QDropEvent* event, int slot);
    void RunNextDrop();

    QLineEdit* m_appIdEdit;
    QLineEdit* m_appKeyEdit;
    QLabel* m_appIdLabel;
    QLabel* m_appKeyLabel;
    std::array<QLineEdit*, 2> m_pathEdits;
    QPushButton* m_compareButton;
    std::array<QPushButton*, 2> m_chooseButtons;
    std::array<PictureView*, 2> m_pictureViews;
    QLabel* m_resultLabel;
    QLabel* m_statusLabel;
    QPushButton* m_cancelButton;

    DialogBaseUnits m_baseUnits{};
    ServiceTarget m_service;
    ConfigLocation m_config;
    Credentials m_credentials;
    // The folder that the chooser opens in: the last picture's, kept in the settings.
    QString m_pictureFolder;
    std::array<QString, 2> m_shownPaths;
    // Dropped files waiting for their choose-picture command, in order.
    std::deque<std::pair<int, QString>> m_drops;
    bool m_windowOpen = false;
    DropFilter* m_dropFilter;
    CommandRunner m_runner;
    ThumbnailMaker m_thumbnails;
    // Waits for a resize to end before thumbnails are made again.
    QTimer* m_resized;
};

} // namespace ovrano
