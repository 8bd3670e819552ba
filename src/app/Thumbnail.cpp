#include "app/Thumbnail.h"

#include "core/PictureOrientation.h"
#include "core/PicturePixels.h"

#include <QCoreApplication>
#include <QFile>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <QTransform>
#include <array>
#include <mutex>
#include <optional>
#include <string>

namespace ovrano {

QImage Upright(const QImage& stored, int orientation) {
    const auto turned = [&stored](int degrees) { return stored.transformed(QTransform().rotate(degrees)); };
    switch (orientation) {
    case 2:
        return stored.mirrored(true, false);
    case 3:
        return stored.mirrored(true, true);
    case 4:
        return stored.mirrored(false, true);
    case 5:
        return turned(90).mirrored(true, false);
    case 6:
        return turned(90);
    case 7:
        return turned(270).mirrored(true, false);
    case 8:
        return turned(270);
    default:
        return stored;
    }
}

namespace {

// The picture as the payload's own decoders read it, for the formats whose orientation Qt's readers do
// not see or that Qt does not read at all.
Thumbnail FromPayload(const std::string& path, QSize bound) {
    const std::optional<PicturePixels> pixels =
        ReadPicturePixels(DefaultFileSystem(), path, bound.width(), bound.height());
    if (!pixels) {
        return {};
    }
    const QImage image(pixels->rgb.data(), pixels->width, pixels->height, qsizetype(pixels->width) * 3,
                       QImage::Format_RGB888);
    return {image.copy(), QSize(pixels->fullWidth, pixels->fullHeight)};
}

} // namespace

Thumbnail MakeThumbnail(const QString& path, QSize bound) {
    const std::string file = QFile::encodeName(path).toStdString();
    QImageReader reader(path);
    // Qt reads these quickly (a JPEG scaled while decoded), and the payload's orientation reader reads
    // their tags; everything else is shown as the payload reads it.
    const QByteArray format = reader.format();
    if (format != "jpeg" && format != "png" && format != "bmp") {
        return FromPayload(file, bound);
    }
    const int orientation = ReadPictureOrientation(DefaultFileSystem(), file);
    // The orientation is applied here, by the payload's reading of it.
    reader.setAutoTransform(false);
    const QSize stored = reader.size();
    if (!stored.isValid() || stored.isEmpty()) {
        return FromPayload(file, bound);
    }
    const bool swaps = orientation >= 5;
    const QSize picture = swaps ? stored.transposed() : stored;
    const QSize shown = picture.scaled(bound, Qt::KeepAspectRatio).boundedTo(picture).expandedTo(QSize(1, 1));
    const QSize storedShown = swaps ? shown.transposed() : shown;
    // Asked for the final size, Qt's JPEG reader lets libjpeg decode at the nearest larger eighth and
    // scales the rest; for other formats it scales after decoding.
    reader.setScaledSize(storedShown);
    // Below 50, Qt's JPEG reader takes libjpeg's fast integer transform without fancy upsampling.
    reader.setQuality(49);
    QImage image = reader.read();
    if (image.isNull()) {
        return FromPayload(file, bound);
    }
    return {Upright(image, orientation), picture};
}

struct ThumbnailMaker::Shared {
    mutable std::mutex mutex;
    std::array<unsigned, 2> generation{};
    int pending = 0;
};

ThumbnailMaker::ThumbnailMaker(QObject* parent) : QObject(parent), m_shared(std::make_shared<Shared>()) {}

ThumbnailMaker::~ThumbnailMaker() {
    std::lock_guard lock(m_shared->mutex);
    m_shared->generation = {~0u, ~0u};
}

void ThumbnailMaker::Request(int slot, const QString& path, QSize bound) {
    unsigned generation = 0;
    {
        std::lock_guard lock(m_shared->mutex);
        generation = ++m_shared->generation.at(slot);
        ++m_shared->pending;
    }
    QThreadPool::globalInstance()->start(
        [shared = m_shared, receiver = QPointer(this), slot, generation, path, bound] {
            Thumbnail thumbnail = MakeThumbnail(path, bound);
            // Through the application object, which outlives every maker; the maker may be gone by then.
            QMetaObject::invokeMethod(
                qApp,
                [shared, receiver, slot, generation, thumbnail = std::move(thumbnail)] {
                    {
                        std::lock_guard lock(shared->mutex);
                        --shared->pending;
                        if (shared->generation.at(slot) != generation) {
                            return;
                        }
                    }
                    if (receiver && receiver->m_done) {
                        receiver->m_done(slot, thumbnail);
                    }
                },
                Qt::QueuedConnection);
        });
}

void ThumbnailMaker::Forget(int slot) {
    std::lock_guard lock(m_shared->mutex);
    ++m_shared->generation.at(slot);
}

int ThumbnailMaker::Pending() const {
    std::lock_guard lock(m_shared->mutex);
    return m_shared->pending;
}

} // namespace ovrano
