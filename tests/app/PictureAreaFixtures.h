// The picture that the picture-area tests show: four quadrants of distinct colours, stored under each
// Exif orientation, and written into a folder of the test's own.
#pragma once

#include "payload/FormatFixtures.h"

#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <cstdlib>

namespace ovrano {

// The picture as it is to be shown: four quadrants of distinct colours, wider than high.
constexpr int kWidth = 64;
constexpr int kHeight = 32;
inline const QColor kQuadrants[] = {Qt::red, Qt::green, Qt::blue, Qt::white}; // top left, top right, ...

inline QColor ShownColour(int x, int y) {
    return kQuadrants[(y < kHeight / 2 ? 0 : 2) + (x < kWidth / 2 ? 0 : 1)];
}

// The stored pixels of that picture under each Exif orientation, from the tag's own definition of
// where the stored rows and columns go (for 5 to 8 the stored picture is kHeight wide).
inline QImage Stored(int orientation) {
    const bool swaps = orientation >= 5;
    const int ws = swaps ? kHeight : kWidth;
    const int hs = swaps ? kWidth : kHeight;
    QImage stored(ws, hs, QImage::Format_RGB32);
    for (int x = 0; x < kWidth; ++x) {
        for (int y = 0; y < kHeight; ++y) {
            QPoint at;
            switch (orientation) {
            case 1:
                at = {x, y};
                break;
            case 2:
                at = {ws - 1 - x, y};
                break;
            case 3:
                at = {ws - 1 - x, hs - 1 - y};
                break;
            case 4:
                at = {x, hs - 1 - y};
                break;
            case 5:
                at = {y, x};
                break;
            case 6:
                at = {y, hs - 1 - x};
                break;
            case 7:
                at = {ws - 1 - y, hs - 1 - x};
                break;
            case 8:
                at = {ws - 1 - y, x};
                break;
            }
            stored.setPixelColor(at, ShownColour(x, y));
        }
    }
    return stored;
}

inline Bytes Encoded(const QImage& image, const char* format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format, 100);
    return Bytes(bytes.begin(), bytes.end());
}

inline bool Near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) < 40 && std::abs(a.green() - b.green()) < 40 &&
           std::abs(a.blue() - b.blue()) < 40;
}

// A file of `bytes` under `name` in `dir`; its path.
inline QString WriteFile(const QTemporaryDir& dir, const QString& name, const Bytes& bytes) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        qWarning("cannot write %s", qPrintable(path));
    }
    file.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    return path;
}

} // namespace ovrano
