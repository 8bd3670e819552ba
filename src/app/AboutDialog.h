// The About box: the program's icon, its name and version, the service's address, the licences of the
// program and of the libraries it runs on, and an OK button that Enter presses.
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

namespace ovrano {

class AboutDialog : public QDialog {
    Q_OBJECT
public:
    // Centred over `parent`, to which it is modal when run with exec(). `serviceUrl`: where the
    // commands send their requests.
    explicit AboutDialog(QWidget* parent, const QString& serviceUrl = {});

private:
    QLabel* m_iconLabel;
    QLabel* m_versionLabel;
    QLabel* m_detailsLabel;
    QPushButton* m_okButton;
};

} // namespace ovrano
