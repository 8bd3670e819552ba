/*
 * Builds the About box from the kAboutDialog table, with the program's icon.
 */
#include "app/AboutDlg.h"

#include "app/ProgramIcon.h"

namespace ovrano {

CAboutDlg::CAboutDlg(QWidget* parent) : CTemplateDialog(kAboutDialog, parent) {
    setWindowIcon(LoadProgramIcon());
}

} // namespace ovrano
