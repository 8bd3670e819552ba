// The About box: the program's icon, its name and version, and an OK button.
#pragma once

#include "app/TemplateDialog.h"

namespace ovrano {

class CAboutDlg : public CTemplateDialog {
    Q_OBJECT
public:
    // Centred over `parent`, to which it is modal when run with exec().
    explicit CAboutDlg(QWidget* parent);
};

} // namespace ovrano
