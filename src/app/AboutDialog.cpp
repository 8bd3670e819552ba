/*
 * Builds the whole About box in its constructor: child labels and a button are created and named,
 * filled with text, placed by ApplyLayout, and then the box is grown to fit the details. The order
 * matters, since placing needs the object names and measuring needs the text, font and width to be
 * final.
 */
#include "app/AboutDialog.h"

#include "app/DialogLayout.h"
#include "app/ProgramIcon.h"

#include <QLabel>
#include <QPushButton>
#include <QStyle>

namespace ovrano {

AboutDialog::AboutDialog(QWidget* parent, const QString& serviceUrl)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      m_iconLabel(new QLabel(this)), m_versionLabel(new QLabel(tr("OvranoDemo，1.0 版"), this)),
      m_detailsLabel(new QLabel(this)), m_okButton(new QPushButton(tr("确定"), this)) {
    setWindowTitle(tr("关于 OvranoDemo"));
    setWindowIcon(LoadProgramIcon());
    // These names must match the entries of kAboutDialogControls: PlaceControls finds a control by
    // its name and skips an entry that has none.
    m_iconLabel->setObjectName(QStringLiteral("iconLabel"));
    m_versionLabel->setObjectName(QStringLiteral("versionLabel"));
    m_detailsLabel->setObjectName(QStringLiteral("detailsLabel"));
    m_okButton->setObjectName(QStringLiteral("okButton"));

    const int iconSize = style()->pixelMetric(QStyle::PM_LargeIconSize);
    m_iconLabel->setPixmap(LoadProgramIcon().pixmap(iconSize, iconSize));
    m_iconLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_versionLabel->setTextFormat(Qt::PlainText);
    m_versionLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QStringList details = {tr("版本 %1").arg(QStringLiteral(OVRANO_VERSION))};
    // Without an address the line is left out, not shown with nothing behind its colon.
    if (!serviceUrl.isEmpty()) {
        details << tr("人脸比对服务：%1").arg(serviceUrl);
    }
    // The empty string becomes a blank line when the list is joined below.
    details << QString() << tr("OvranoDemo 尚未选定许可，开发者保留一切权利。")
            << tr("所用的库：Qt %1（LGPL-3.0）、libcurl（curl 许可）、libsodium（ISC）、cJSON（MIT）、"
                  "libjpeg-turbo（IJG 与 BSD-3-Clause）、libpng（libpng 许可）、zlib（zlib 许可）、"
                  "libwebp（BSD-3-Clause）、libheif（LGPL-3.0-or-later）、giflib（MIT）、libtiff（libtiff "
                  "许可）、"
                  "libsecret（LGPL-2.1-or-later）。")
                   .arg(QString::fromLatin1(qVersion()));
    m_detailsLabel->setText(details.join(QLatin1Char('\n')));
    m_detailsLabel->setTextFormat(Qt::PlainText);
    m_detailsLabel->setWordWrap(true);
    m_detailsLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_detailsLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_okButton->setDefault(true);
    ApplyLayout(*this, kAboutDialogLayout);
    // The box grows downwards until the details show in full, in any language and font; the OK button
    // keeps its margin to the bottom edge.
    const int extra = m_detailsLabel->heightForWidth(m_detailsLabel->width()) - m_detailsLabel->height();
    // If the label is 120 px high and its text needs 150, extra is 30: label and window get 30 px
    // taller and the button moves down 30. Text that fits changes nothing.
    if (extra > 0) {
        m_detailsLabel->resize(m_detailsLabel->width(), m_detailsLabel->height() + extra);
        m_okButton->move(m_okButton->x(), m_okButton->y() + extra);
        // ApplyLayout fixed the size, so a plain resize would have no effect; the fixed size
        // itself must change.
        setFixedSize(width(), height() + extra);
    }

    connect(m_okButton, &QPushButton::clicked, this, &QDialog::accept);
}

} // namespace ovrano
