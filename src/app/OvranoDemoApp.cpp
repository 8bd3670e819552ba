#include "app/OvranoDemoApp.h"

#include "app/OvranoDemoDialog.h"
#include "app/ProgramIcon.h"
#include "core/KeyProtection.h"
#include "core/ServiceAddress.h"
#include "core/Settings.h"
#include "net/ProcessInfo.h"
#include "platform/SignalPipe.h"

#include <QSocketNotifier>
#include <QTranslator>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace ovrano {
namespace {

std::vector<std::string> g_heldBack;

void HoldBackWhileOpening(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    if (type == QtFatalMsg) {
        // Qt cannot go on without a display and would abort.
        const std::string name = GetApplicationName(DefaultFileSystem());
        // The application object is not there yet: the translation is asked directly.
        static const char* const kNoDisplay = QT_TRANSLATE_NOOP(
            "ovrano::OvranoDemoApp", "%1 需要图形显示，但无法打开（设置了 DISPLAY 吗？）；没有图形显示时可用 "
                                     "ovrano-compare 比对图片。\n");
        QString line = QString::fromUtf8(kNoDisplay);
        QTranslator english;
        if (LanguageOfEnvironment() == Language::kEnglish &&
            english.load(QString::fromLatin1(kEnglishTranslation))) {
            line = english.translate("ovrano::OvranoDemoApp", kNoDisplay);
        }
        std::fputs(line.arg(QString::fromLocal8Bit(name.empty() ? "OvranoDemo" : name.c_str()))
                       .toLocal8Bit()
                       .constData(),
                   stderr);
        std::_Exit(1);
    }
    g_heldBack.push_back(qFormatLogMessage(type, context, text).toStdString());
}

} // namespace

DisplayGuard::DisplayGuard() {
    qInstallMessageHandler(HoldBackWhileOpening);
}

void DisplayGuard::DisplayOpened() {
    qInstallMessageHandler(nullptr);
    for (const std::string& line : g_heldBack) {
        std::fprintf(stderr, "%s\n", line.c_str());
    }
    g_heldBack.clear();
}

OvranoDemoApp::OvranoDemoApp(int& argc, char** argv) : QApplication(argc, argv) {
    DisplayOpened();
    // Captions follow a renamed or copied executable, without its extension.
    const std::string name = GetApplicationName(DefaultFileSystem());
    if (!name.empty()) {
        setApplicationName(QString::fromLocal8Bit(name));
    }
    setWindowIcon(LoadProgramIcon());
    m_translations.emplace(LanguageOfEnvironment());
}

int OvranoDemoApp::Run() {
    const auto tell = [this](const Reason& notice) {
        std::fprintf(stderr, "%s: %s\n", applicationName().toLocal8Bit().constData(),
                     TranslatedReason(notice).toLocal8Bit().constData());
    };
    for (const Reason& finding : CheckUserKey(DefaultFileSystem())) {
        tell(finding);
    }
    if (const ConfigLocation config = LocateConfig(DefaultFileSystem()); !config.notice.Empty()) {
        tell(config.notice);
    }
    OvranoDemoDialog dialog(ServiceTarget{GetServiceBaseUrl(DefaultFileSystem())});

    // A session that ends, or a Ctrl+C in the terminal, closes the dialog as the user would, so that
    // the credentials typed in this run are saved.
    std::unique_ptr<QSocketNotifier> notifier;
    if (RouteSignalsToPipe({SIGTERM, SIGINT, SIGHUP})) {
        notifier = std::make_unique<QSocketNotifier>(SignalPipeReadFd(), QSocketNotifier::Read);
        QObject::connect(notifier.get(), &QSocketNotifier::activated, &dialog, [&dialog] {
            DrainSignalPipe();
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
            dialog.EndSession();
        });
    }

    dialog.exec();
    return 0;
}

} // namespace ovrano
