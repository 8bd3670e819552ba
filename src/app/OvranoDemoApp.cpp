#include "app/OvranoDemoApp.h"

#include "app/OvranoDemoDlg.h"
#include "app/ProgramIcon.h"
#include "net/ProcessInfo.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace ovrano {

COvranoDemoApp::COvranoDemoApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Captions follow a renamed or copied executable, without its extension.
    const std::string name = GetApplicationName();
    if (!name.empty()) {
        setApplicationName(QString::fromLocal8Bit(name));
    }
    setWindowIcon(LoadProgramIcon());
    // Qt's own texts (the OK button, the file chooser) in the user's language, as the rest of the desktop.
    if (m_qtTranslator.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        installTranslator(&m_qtTranslator);
    }
}

namespace {

int g_signalPipe[2] = {-1, -1};

void OnTerminationSignal(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = write(g_signalPipe[1], &byte, 1);
}

} // namespace

bool COvranoDemoApp::InitInstance() {
    COvranoDemoDlg dialog;

    // A session that ends, or a Ctrl+C in the terminal, closes the dialog as the user would, so that
    // the credentials typed in this run are saved.
    std::unique_ptr<QSocketNotifier> notifier;
    if (g_signalPipe[0] < 0 && pipe2(g_signalPipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        struct sigaction action {};
        action.sa_handler = OnTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
            sigaction(signal, &action, nullptr);
        }
    }
    if (g_signalPipe[0] >= 0) {
        notifier = std::make_unique<QSocketNotifier>(g_signalPipe[0], QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &dialog, [&dialog] {
            char byte;
            while (read(g_signalPipe[0], &byte, 1) > 0) {
            }
            // The context menu, message boxes and the chooser first, so that their loops end too.
            const auto closeAll = [](QWidget* (*active)(), const QWidget* keep) {
                for (QWidget* window = active(); window && window != keep;) {
                    window->close();
                    QWidget* next = active();
                    window = next == window ? nullptr : next;
                }
            };
            closeAll(&QApplication::activePopupWidget, nullptr);
            closeAll(&QApplication::activeModalWidget, &dialog);
            dialog.reject();
        });
    }

    dialog.exec();
    return false;
}

} // namespace ovrano
