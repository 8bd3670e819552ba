// Answers the windows that the code under test runs with exec() (message boxes, the file chooser, the
// About box) and the context menu, like a user would: a timer polls QApplication::activeModalWidget()
// and activePopupWidget(), so it runs inside their nested event loops. Records what it saw.
#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>
#include <functional>

class QFileDialog;
namespace ovrano {

class OvranoDemoDialog;

struct SeenWindow {
    QString kind;        // class name: "QMessageBox", "QFileDialog", "AboutDialog", "QMenu", ...
    QString title;       // window title
    QString text;        // message box text; About box: the static texts joined by "|"
    QString detail;      // message box: the informative text under the text
    QString copied;      // message box: what Ctrl+C in it put on the clipboard
    QStringList items;   // file chooser: filter entries; menu: action texts, "-" for a separator that
                         // shows, "(hidden)" for one that the menu hides
    QStringList buttons; // message box and file chooser: the texts of their buttons
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget* parent = nullptr;
    bool busyCursor = false;    // the wait cursor was showing while the window waited for the user
    bool hasIcon = false;       // About box: its icon control shows a picture
    QStringList defaultButtons; // About box: texts of its default push buttons
    QString directory;          // file chooser: the folder it opened in
    QSize size;                 // the window's size when it was answered
};

class ModalAnswerer : public QObject {
    Q_OBJECT
public:
    ModalAnswerer();

    // How the file chooser is answered; cancels by default.
    std::function<void(QFileDialog*)> onFileDialog;
    // Runs once for a main dialog that is the active modal window (a dialog run by OvranoDemoApp::Run).
    std::function<void(OvranoDemoDialog*)> onMainDialog;
    // Key pressed in an open menu; Key_A (the About item's access key) by default.
    Qt::Key menuKey = Qt::Key_A;

    QList<SeenWindow> seen;

    // Goes to the folder of `path`, types its file name and presses the Open button.
    static std::function<void(QFileDialog*)> Choose(const QString& path);

private:
    void Poll();
    void Answer(QWidget* window);

    QTimer m_timer;
    bool m_answering = false;
};

} // namespace ovrano
