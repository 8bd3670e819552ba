/*
 * Decides which files a drag offers: addresses come from the URI list or, failing that, from lines
 * of text, and each must pass the checks or the whole drag counts as empty.
 */
#include "app/DroppedPictures.h"

#include "core/PicturePayload.h"

#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace ovrano {

QStringList AllPictureSuffixes() {
    QStringList suffixes;
    for (const char* extension : PictureFileExtensions()) {
        suffixes << QString::fromLatin1(extension);
    }
    return suffixes;
}

bool HasPictureSuffix(const QString& path) {
    // Only what follows the last dot counts: "a.b.JPG" is judged by "JPG".
    return AllPictureSuffixes().contains(QFileInfo(path).suffix(), Qt::CaseInsensitive);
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
            // Trimming also removes the carriage return that CRLF text leaves at each line's end.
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
            // One unsuitable file refuses all, so a drop is never taken in part.
            return {};
        }
        paths.append(path);
    }
    return paths;
}

} // namespace ovrano
