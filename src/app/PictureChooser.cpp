#include "app/PictureChooser.h"

#include "app/DroppedPictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QStandardPaths>
#include <string_view>

namespace ovrano {
namespace {

// A chooser entry: `name`, then the patterns of `suffixes` in parentheses, which the chooser hides
// (HideNameFilterDetails) and matches without regard to case. Qt splits patterns at blanks, not at
// semicolons.
QString FilterEntry(const QString& name, const QStringList& suffixes) {
    QStringList patterns;
    for (const QString& suffix : suffixes) {
        patterns << QStringLiteral("*.") + suffix;
    }
    return QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
}

QStringList UsualPictureSuffixes() {
    QStringList suffixes;
    for (const std::string_view suffix : kUsualPictureSuffixes) {
        suffixes << QLatin1String(suffix.data(), qsizetype(suffix.size()));
    }
    return suffixes;
}

} // namespace

std::optional<QString> ChoosePictureFile(QWidget* parent, const QString& lastFolder) {
    QFileDialog dialog(parent, QCoreApplication::translate("ovrano::OvranoDemoDialog", "请选择人物头像"));
    // Qt's own chooser: the desktop's (GTK's) lists every pattern in the entry and matches them by case.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDefaultSuffix(QStringLiteral("jpg"));
    dialog.setFilter(dialog.filter() & ~QDir::CaseSensitive);
    dialog.setNameFilters(
        {FilterEntry(QStringLiteral("(*.jpg;*.png;*.bmp)"), UsualPictureSuffixes()),
         FilterEntry(QCoreApplication::translate("ovrano::OvranoDemoDialog", "所有支持的图片"),
                     AllPictureSuffixes())});
    // The last picture's folder, else the user's pictures folder (XDG_PICTURES_DIR).
    const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
    if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) {
        dialog.setDirectory(lastFolder);
    } else if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) {
        dialog.setDirectory(pictures);
    }
    // Qt's own chooser (where the desktop offers none) within the screen at any scale.
    if (const QScreen* screen = parent != nullptr ? parent->screen() : nullptr) {
        const QSize room = screen->availableGeometry().size() * 9 / 10;
        dialog.setMaximumSize(room);
        dialog.resize(dialog.sizeHint().boundedTo(room));
    }
    if (dialog.exec() != QDialog::Accepted) {
        return std::nullopt;
    }
    const QStringList chosen = dialog.selectedFiles();
    if (chosen.isEmpty()) {
        return std::nullopt;
    }
    return chosen.first();
}

} // namespace ovrano
