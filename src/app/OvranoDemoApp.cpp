#include "OvranoDemoApp.h"

#include "OvranoDemoDlg.h"
#include "ProcessInfo.h"
#include "ProgramIcon.h"

COvranoDemoApp::COvranoDemoApp(int& argc, char** argv) : QApplication(argc, argv) {
    // Captions follow a renamed or copied executable, without its extension.
    const std::string name = GetApplicationName();
    if (!name.empty()) {
        setApplicationName(QString::fromLocal8Bit(name));
    }
    setWindowIcon(LoadProgramIcon());
}

bool COvranoDemoApp::InitInstance() {
    COvranoDemoDlg dialog;
    dialog.exec();
    return false;
}
