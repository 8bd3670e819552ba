#include "app/DroppedPictures.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace ovrano {

bool HasPictureSuffix(const QString& path) {
    const QString suffix = QFileInfo(path).suffix();
    for (const std::string_view known : kAllPictureSuffixes) {
        if (suffix.compare(QLatin1String(known.data(), qsizetype(known.size())), Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}

QStringList DroppedPictures(const QMimeData* data) {
    if (data == nullptr) {
        return {};
    }
    QList<QUrl> urls;
    if (data->hasUrls()) {
        urls = data->urls();
    } else if (data->hasText()) {
        for (const QString& line : data->text().split(u'\n', Qt::SkipEmptyParts)) {
            const QString trimmed = line.trimmed();
            if (!trimmed.isEmpty()) {
                urls.append(QUrl(trimmed, QUrl::StrictMode));
            }
        }
    }
    QStringList paths;
    for (const QUrl& url : urls) {
        if (!url.isValid() || !url.isLocalFile()) {
            return {};
        }
        const QString path = url.toLocalFile();
        if (!HasPictureSuffix(path) || !QFileInfo(path).isFile()) {
            return {};
        }
        paths.append(path);
    }
    return paths;
}

} // namespace ovrano
