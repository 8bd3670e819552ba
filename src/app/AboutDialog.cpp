#include "app/AboutDialog.h"

#include "app/DialogLayout.h"
#include "app/ProgramIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace ovrano {

AboutDialog::AboutDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_iconLabel(new QLabel(this)), m_versionLabel(new QLabel(tr("OvranoDemo，1.0 版"), this)),
      m_okButton(new QPushButton(tr("确定"), this)) {
    setWindowTitle(tr("关于 OvranoDemo"));
    setWindowIcon(LoadProgramIcon());
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_okButton->setObjectName(QStringLiteral("okButton"));

    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
    m_iconLabel->setPixmap(LoadProgramIcon().pixmap(iconSize, iconSize));
    m_iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_okButton->setDefault(true);
    ApplyLayout(*this, kAboutDialogLayout);

    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ovrano
