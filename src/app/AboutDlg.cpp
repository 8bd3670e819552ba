#include "AboutDlg.h"

#include "ProgramIcon.h"

CAboutDlg::CAboutDlg(QWidget* parent) : CTemplateDialog(kAboutDialog, parent) {
    setWindowIcon(LoadProgramIcon());
}
