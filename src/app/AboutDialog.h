// The About box: the program's icon, its name and version, and an OK button that Enter presses.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace ovrano {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // Centred over `parent`, to which it is modal when run with exec().
    explicit AboutDialog(QWidget* parent);

private:
    QLabel* m_iconLabel;
    QLabel* m_versionLabel;
    QPushButton* m_okButton;
};

} // namespace ovrano
